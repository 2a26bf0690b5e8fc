/*
 * Builds a fixed-height band with two labels side by side and fills their text from the i18n table
 * in update_i18n, which the constructor shares with later language changes.
 */
#include "kelvaro_pro/ui/components/nav_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "kelvaro_pro/config/i18n.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

NavBar::NavBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("NavBar"));
  setFixedHeight(55);

  lbl_title = new QLabel(this);
  lbl_title->setObjectName(QStringLiteral("NavBarTitle"));
  QFont title_font = lbl_title->font();
  title_font.setPixelSize(18);
  title_font.setBold(true);
  lbl_title->setFont(title_font);

  lbl_subtitle = new QLabel(this);
  lbl_subtitle->setObjectName(QStringLiteral("NavBarSubtitle"));
  QFont subtitle_font = lbl_subtitle->font();
  subtitle_font.setPixelSize(11);
  lbl_subtitle->setFont(subtitle_font);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(20);
  layout->addWidget(lbl_title);
  layout->addSpacing(20 + 5);
  layout->addWidget(lbl_subtitle);
  layout->addStretch(1);

  // The labels are created empty above, so this call gives them their first text. It has to come
  // after both exist, because update_i18n uses the pointers without a test.
  update_i18n();
}

void NavBar::update_i18n() {
  lbl_title->setText(QString::fromStdString("🎙️ " + i18n.get("app_title")));
  lbl_subtitle->setText(QString::fromStdString(i18n.get("app_subtitle")));
}

}  // namespace kelvaro_pro::ui
