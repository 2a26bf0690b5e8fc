#pragma once
// Qt's own texts (the file and folder choosers, the buttons of message boxes,
// the text boxes' context menus) in the interface language: Qt's translation
// catalogue "qtbase" of that language is installed on the application, and
// replaced when the interface language changes.

#include <string>

#include <QString>

namespace kelvaro_pro::ui {

class QtTranslations {
 public:
  // Installs the catalogue for an interface language code ("pt", "en", ...)
  // in place of the one installed before. Without a catalogue for it (or
  // without an application object) Qt's English texts stay and false is
  // returned.
  static bool use_language(const std::string& code);
  // The code whose catalogue is installed, "" when none is.
  static std::string installed_language();
  // Where the catalogues are looked for: Qt's translations folder.
  static QString catalogue_folder();
  // The locale of a code's catalogue: Portuguese is Brazilian Portuguese,
  // the variant the interface's own texts are written in.
  static QString locale_name(const std::string& code);
};

}  // namespace kelvaro_pro::ui
