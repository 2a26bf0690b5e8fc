/*
 * Builds the guide from translated texts: the base constructor supplies the heading, then
 * add_body() completes the window with text and Close button.
 */
#include "kelvaro_pro/ui/components/help_dialog.h"

#include "kelvaro_pro/config/i18n.h"

namespace kelvaro_pro::ui {

namespace {
QString text(const char* key) { return QString::fromStdString(kelvaro_pro::config::i18n.get(key)); }
}  // namespace

HelpDialog::HelpDialog(QWidget* parent)
    : InfoWindow(parent, text("help"), SIZE, QStringLiteral("❓ ") + text("help"), 18, 10) {
  add_body(text("help_body"));
}

}  // namespace kelvaro_pro::ui
