#pragma once
// A first-in-first-out queue that any thread may push to and that is drained
// without blocking.

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvaro_pro::audio {

template <typename T>
class ThreadSafeQueue {
 public:
  void push(T value) {
    std::lock_guard lock(_mutex);
    _items.push_back(std::move(value));
  }

  // The oldest item, or nothing when the queue is empty; never waits.
  std::optional<T> try_pop() {
    std::lock_guard lock(_mutex);
    if (_items.empty()) return std::nullopt;
    T value = std::move(_items.front());
    _items.pop_front();
    return value;
  }

 private:
  std::mutex _mutex;
  std::deque<T> _items;
};

}  // namespace kelvaro_pro::audio
