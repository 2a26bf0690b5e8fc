#pragma once
// Interface texts in six languages, and the one text manager every view uses.
//
//   using kelvaro_pro::config::i18n;
//   label->setText(i18n.get("tab_queue"));
//   fill_placeholders(i18n.get("files_added"), {{"count", "3"}});

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelvaro_pro/config/i18n_manager.h"

namespace kelvaro_pro::config {

using TranslationTable = std::map<std::string, std::map<std::string, std::string>>;

// language code -> (text key -> text), assembled once from the embedded text
// data: the base texts of each language with its additional texts merged in.
const TranslationTable& TRANSLATIONS();

// Replaces every "{name}" in `text` by its value; unknown names stay as they are.
std::string fill_placeholders(std::string text, const std::vector<std::pair<std::string, std::string>>& values);

// The one manager used by every view, starting in "pt".
extern I18nManager i18n;

}  // namespace kelvaro_pro::config
