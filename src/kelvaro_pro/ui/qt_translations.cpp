#include "kelvaro_pro/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "kelvaro_pro/config/logging_setup.h"

namespace kelvaro_pro::ui {
namespace {

QPointer<QTranslator> g_installed;
std::string g_installed_code;

}  // namespace

QString QtTranslations::catalogue_folder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QString QtTranslations::locale_name(const std::string& code) {
  if (code == "pt") return QStringLiteral("pt_BR");
  return QString::fromStdString(code);
}

bool QtTranslations::use_language(const std::string& code) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return false;
  if (g_installed && g_installed_code == code) return true;

  auto* translator = new QTranslator(application);
  const bool found =
      translator->load(QLocale(locale_name(code)), QStringLiteral("qtbase"), QStringLiteral("_"), catalogue_folder());
  if (g_installed) {
    QCoreApplication::removeTranslator(g_installed);
    delete g_installed.data();
  }
  g_installed_code.clear();
  if (!found) {
    delete translator;
    config::get_logger("kelvaro_pro.ui.qt_translations")
        ->warn("Traduções do Qt não encontradas para '{}' em {}", code, catalogue_folder().toStdString());
    return false;
  }
  QCoreApplication::installTranslator(translator);
  g_installed = translator;
  g_installed_code = code;
  return true;
}

std::string QtTranslations::installed_language() { return g_installed ? g_installed_code : std::string(); }

}  // namespace kelvaro_pro::ui
