/*
 * Shows an information window whose title, heading and body are looked up by translation key,
 * leaving the window's construction to InfoWindow.
 */
#include "kelvaro_pro/ui/components/credits_dialog.h"

#include "kelvaro_pro/config/i18n.h"

namespace kelvaro_pro::ui {

namespace {
QString text(const char* key) { return QString::fromStdString(kelvaro_pro::config::i18n.get(key)); }
}  // namespace

CreditsDialog::CreditsDialog(QWidget* parent)
    : InfoWindow(parent, text("credits"), SIZE, QStringLiteral("📜 ") + text("credits"), 18, 10) {
  add_body(text("credits_body"));
}

}  // namespace kelvaro_pro::ui
