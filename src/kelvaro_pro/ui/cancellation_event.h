#pragma once
// A thread-safe flag shared by the batch worker and the folder scans.

#include <atomic>

namespace kelvaro_pro::ui {

class CancellationEvent {
 public:
  void set() { _flag.store(true, std::memory_order_release); }
  void clear() { _flag.store(false, std::memory_order_release); }
  bool is_set() const { return _flag.load(std::memory_order_acquire); }
  // The flag itself, for the core's batch run.
  const std::atomic<bool>& flag() const { return _flag; }

 private:
  std::atomic<bool> _flag{false};
};

}  // namespace kelvaro_pro::ui
