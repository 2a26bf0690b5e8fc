#pragma once
// The current interface language, text lookup and language listeners.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro_pro::config {

class I18nManager {
 public:
  // An unknown code starts the manager in "pt".
  explicit I18nManager(std::string current_lang = "pt");

  // The current interface language; always a key of TRANSLATIONS() (i18n.h).
  std::string current_lang;

  // Switches to a known, different language and notifies the listeners;
  // anything else is ignored.
  void set_language(const std::string& lang_code);

  // Text of `key` in the current language, else in Portuguese, else the
  // non-empty default, else the key itself.
  std::string get(const std::string& key, const std::string& default_text = "") const;

  // A listener is identified by its owner's address; an owner registers at
  // most once (a second registration is ignored).
  void add_listener(const void* owner, std::function<void()> callback);
  void remove_listener(const void* owner);
  bool has_listener(const void* owner) const;
  std::size_t listener_count() const { return _listeners.size(); }

  // Calls every listener in order of registration; a failing listener is
  // logged and the next one is still called.
  void notify_listeners();

 private:
  std::vector<std::pair<const void*, std::function<void()>>> _listeners;
};

}  // namespace kelvaro_pro::config
