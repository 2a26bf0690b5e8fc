/*
 * Lays out the percentage label above the bar once, in the constructor; afterwards set_progress is
 * what changes both, so the number and the bar move together.
 */
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"

namespace kelvaro_pro::ui {

TranslationProgressWindow::TranslationProgressWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // Closing deletes the object, so code that may run after a close has to hold it through a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowTitle(QString::fromStdString(config::i18n.get("translate_title")));
  resize(WIDTH, HEIGHT);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 25, 0, 0);
  layout->setSpacing(0);

  lbl_percent = new QLabel(QStringLiteral("0%"), this);
  QFont percent_font = lbl_percent->font();
  percent_font.setPixelSize(13);
  percent_font.setBold(true);
  lbl_percent->setFont(percent_font);
  lbl_percent->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbl_percent, 0, Qt::AlignHCenter);
  layout->addSpacing(10 + 10);

  pbar_progress = new QProgressBar(this);
  pbar_progress->setRange(0, 100);
  pbar_progress->setValue(0);
  pbar_progress->setTextVisible(false);
  pbar_progress->setFixedWidth(300);
  layout->addWidget(pbar_progress, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

// QProgressBar ignores a value outside its 0..100 range while the label prints whatever number it
// gets, so callers must keep percent within those bounds.
void TranslationProgressWindow::set_progress(int percent) {
  pbar_progress->setValue(percent);
  lbl_percent->setText(QString::number(percent) + QStringLiteral("%"));
}

}  // namespace kelvaro_pro::ui
