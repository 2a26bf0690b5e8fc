#include "kelvaro_pro/config/i18n.h"

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/config/i18n_texts_data.h"  // generated from i18n/*.json at build time

namespace kelvaro_pro::config {

namespace {

using TextMap = std::map<std::string, std::string>;

TextMap read_section(const nlohmann::json& doc, const char* section, std::string_view lang) {
  TextMap out;
  const auto it = doc.find(section);
  if (it == doc.end() || !it->is_object()) {
    throw std::runtime_error("Textos da interface inválidos: seção '" + std::string(section) +
                             "' ausente para o idioma " + std::string(lang));
  }
  for (const auto& [key, value] : it->items()) out[key] = value.get<std::string>();
  return out;
}

TranslationTable assemble() {
  std::map<std::string, nlohmann::json> docs;
  for (const auto& file : i18n_texts_data::files) {
    const auto* begin = reinterpret_cast<const char*>(file.data);
    docs[file.lang] = nlohmann::json::parse(begin, begin + file.size);
  }
  const auto en = docs.find("en");
  if (en == docs.end()) throw std::runtime_error("Textos da interface inválidos: idioma en ausente");
  const TextMap english_extra = read_section(en->second, "extra", "en");

  TranslationTable table;
  for (const auto& [lang, doc] : docs) {
    // 1. base texts of the language
    TextMap texts = read_section(doc, "base", lang);
    // 2. additional texts: written out in full for pt and en; the others
    //    begin as a copy of the English ones and receive their own.
    TextMap extra;
    if (lang != "pt" && lang != "en") extra = english_extra;
    for (auto& [key, value] : read_section(doc, "extra", lang)) extra[key] = std::move(value);
    // 3. merged over the base texts
    for (auto& [key, value] : extra) texts[key] = std::move(value);
    table.emplace(lang, std::move(texts));
  }
  return table;
}

}  // namespace

const TranslationTable& TRANSLATIONS() {
  static const TranslationTable table = assemble();
  return table;
}

std::string fill_placeholders(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto open = text.find('{', pos);
    if (open == std::string::npos) break;
    const auto close = text.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string_view name(text.data() + open + 1, close - open - 1);
    const std::pair<std::string, std::string>* match = nullptr;
    for (const auto& v : values) {
      if (v.first == name) {
        match = &v;
        break;
      }
    }
    out.append(text, pos, open - pos);
    if (match) {
      out += match->second;
      pos = close + 1;
    } else {
      out += '{';
      pos = open + 1;
    }
  }
  out.append(text, pos, std::string::npos);
  return out;
}

I18nManager i18n{"pt"};

}  // namespace kelvaro_pro::config
