/*
 * Shows the acknowledgements and, below them, a list of components with their licences. The list
 * is filled from third_party_notices() in order, and open_license() uses the chosen row as an
 * index into the same sequence, so the two must stay aligned.
 */
#include "kelvaro_pro/ui/components/credits_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/license_dialog.h"
#include "kelvaro_pro/ui/components/third_party_notices.h"

namespace kelvaro_pro::ui {

namespace {
QString text(const char* key) { return QString::fromStdString(kelvaro_pro::config::i18n.get(key)); }
}  // namespace

CreditsDialog::CreditsDialog(QWidget* parent)
    : InfoWindow(parent, text("credits"), SIZE, QStringLiteral("📜 ") + text("credits"), 18, 10) {
  add_body(text("credits_body"));

  cb_license = new QComboBox(this);
  // Entries must not be sorted, filtered or preceded by a heading here, or a row would open
  // another component's licence.
  for (const ThirdPartyNotice& notice : third_party_notices())
    cb_license->addItem(notice.name + QStringLiteral(" · ") + notice.licence);
  btn_license = new CaptionButton(text("view_license"), 100, this);
  btn_license->setAutoDefault(false);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 10);
  row->setSpacing(8);
  row->addWidget(cb_license, 1);
  row->addWidget(btn_license);
  below_body_layout()->addLayout(row);
  connect(btn_license, &QPushButton::clicked, this, [this] { open_license(); });
}

LicenseDialog* CreditsDialog::open_license() {
  const int at = cb_license->currentIndex();
  const auto& notices = third_party_notices();
  // A combo box without a current entry reports -1; then no window opens and the caller gets null.
  if (at < 0 || at >= static_cast<int>(notices.size())) return nullptr;
  // Owned by the main window, like the other information windows: it stays when Credits closes.
  auto* dialog = new LicenseDialog(parentWidget() != nullptr ? parentWidget() : this, notices[static_cast<size_t>(at)]);
  dialog->show();
  return dialog;
}

}  // namespace kelvaro_pro::ui
