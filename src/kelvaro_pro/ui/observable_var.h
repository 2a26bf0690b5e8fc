#pragma once
// A settings value that tells its watchers about every write.
//
// Every set() calls each watcher in order of registration, also when the new
// value equals the old one: a write is an event in itself (the main window
// counts any write as a change of the project).

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace kelvaro_pro::ui {

template <typename T>
class ObservableVar {
 public:
  using Watcher = std::function<void()>;

  explicit ObservableVar(T initial = T{}) : _value(std::move(initial)) {}
  ObservableVar(const ObservableVar&) = delete;
  ObservableVar& operator=(const ObservableVar&) = delete;

  const T& get() const { return _value; }

  void set(T value) {
    _value = std::move(value);
    // Watchers may add watchers while running: iterate over a copy.
    const auto watchers = _watchers;
    for (const auto& entry : watchers) entry.second();
  }

  // Registers a watcher; the returned id removes it again.
  std::size_t add_watcher(Watcher watcher) {
    const std::size_t id = ++_last_id;
    _watchers.emplace_back(id, std::move(watcher));
    return id;
  }

  void remove_watcher(std::size_t id) {
    std::erase_if(_watchers, [id](const auto& entry) { return entry.first == id; });
  }

  std::size_t watcher_count() const { return _watchers.size(); }

 private:
  T _value;
  std::vector<std::pair<std::size_t, Watcher>> _watchers;
  std::size_t _last_id = 0;
};

}  // namespace kelvaro_pro::ui
