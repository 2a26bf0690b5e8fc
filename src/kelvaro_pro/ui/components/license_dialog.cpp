/*
 * Shows one third-party notice in the common information window. Title and body are worked out by
 * two local functions, and the constructor hands them to the base class and then changes the
 * body's font.
 */
#include "kelvaro_pro/ui/components/license_dialog.h"

#include <QFont>
#include <QFontDatabase>
#include <QPlainTextEdit>

#include <exception>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/components/third_party_notices.h"

namespace kelvaro_pro::ui {

namespace {

QString title_for(const ThirdPartyNotice& notice) {
  return QString::fromStdString(kelvaro_pro::config::fill_placeholders(kelvaro_pro::config::i18n.get("license_title"),
                                                                       {{"name", notice.name.toStdString()}}));
}

// A failure to read the notice ends here: it is logged and its message becomes the body, so the
// window still opens.
QString body_for(const ThirdPartyNotice& notice) {
  try {
    return notice_text(notice);
  } catch (const std::exception& ex) {
    kelvaro_pro::config::log_exception(kelvaro_pro::config::get_logger("kelvaro_pro.ui.components.dialogs"),
                                       "Erro ao ler o aviso de licença", ex);
    return QString::fromUtf8(ex.what());
  }
}

}  // namespace

// A notice named Foo under MIT gets the heading "📄 Foo · MIT", 16 pixels high with 10 pixels below
// it.
LicenseDialog::LicenseDialog(QWidget* parent, const ThirdPartyNotice& notice)
    : InfoWindow(parent, title_for(notice), SIZE,
                 QStringLiteral("📄 ") + notice.name + QStringLiteral(" · ") + notice.licence, 16, 10) {
  add_body(body_for(notice));
  // The licence texts are laid out in fixed columns.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The font can only be set after add_body(), which creates txt_body and gives it a proportional
  // font of the same size.
  fixed.setPixelSize(11);
  txt_body->setFont(fixed);
}

}  // namespace kelvaro_pro::ui
