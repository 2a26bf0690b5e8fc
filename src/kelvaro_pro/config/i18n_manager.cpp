#include "kelvaro_pro/config/i18n_manager.h"

#include <algorithm>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"

namespace kelvaro_pro::config {

namespace {
constexpr const char* kFallbackLang = "pt";
}

I18nManager::I18nManager(std::string lang)
    : current_lang(TRANSLATIONS().count(lang) ? std::move(lang) : std::string(kFallbackLang)) {}

void I18nManager::set_language(const std::string& lang_code) {
  if (!TRANSLATIONS().count(lang_code) || lang_code == current_lang) return;
  current_lang = lang_code;
  notify_listeners();
}

std::string I18nManager::get(const std::string& key, const std::string& default_text) const {
  const TranslationTable& table = TRANSLATIONS();
  auto lang_it = table.find(current_lang);
  if (lang_it == table.end()) lang_it = table.find(kFallbackLang);
  if (lang_it != table.end()) {
    if (auto it = lang_it->second.find(key); it != lang_it->second.end()) return it->second;
  }
  if (auto pt = table.find(kFallbackLang); pt != table.end()) {
    if (auto it = pt->second.find(key); it != pt->second.end()) return it->second;
  }
  return default_text.empty() ? key : default_text;
}

void I18nManager::add_listener(const void* owner, std::function<void()> callback) {
  if (!callback || has_listener(owner)) return;
  _listeners.emplace_back(owner, std::move(callback));
}

void I18nManager::remove_listener(const void* owner) {
  auto it =
      std::find_if(_listeners.begin(), _listeners.end(), [owner](const auto& entry) { return entry.first == owner; });
  if (it != _listeners.end()) _listeners.erase(it);
}

bool I18nManager::has_listener(const void* owner) const {
  return std::any_of(_listeners.begin(), _listeners.end(), [owner](const auto& entry) { return entry.first == owner; });
}

void I18nManager::notify_listeners() {
  // A listener may add or remove listeners while it runs: work on a copy.
  const auto listeners = _listeners;
  for (const auto& [owner, callback] : listeners) {
    try {
      callback();
    } catch (const std::exception& ex) {
      log_exception(get_logger("kelvaro_pro.config.i18n"), "Falha ao notificar listener de idioma", ex);
    } catch (...) {
      log_exception(get_logger("kelvaro_pro.config.i18n"), "Falha ao notificar listener de idioma",
                    std::current_exception());
    }
  }
}

}  // namespace kelvaro_pro::config
