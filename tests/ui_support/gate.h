#pragma once
// A gate a fake engine or worker waits at until the test opens it; `waiting` counts the threads
// that reached it.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kp_test {

struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> waiting{0};
  void wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    cv.wait(lock, [this] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

}  // namespace kp_test
