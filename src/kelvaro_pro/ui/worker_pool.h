#pragma once
// The threads of the interface's background work (the batch, the folder scans, the
// translations): one process-wide pool that counts every piece of work from the moment it
// is handed over until it has ended, so that the end of the process can wait for it.
//
// Work reaches the interface only by posting to a window's worker-event queue; it never
// touches a widget. A failure that escapes the work is logged and ends that piece only.

#include <atomic>
#include <functional>

class QThreadPool;

namespace kelvaro_pro::ui {

class WorkerPool {
 public:
  // Threads at most; more work waits for a free thread.
  static constexpr int MAX_THREADS = 64;

  static WorkerPool& instance();

  // Runs `work` on a thread of the pool; counted until it returns.
  void start(std::function<void()> work);
  // Pieces of work handed over and not yet ended.
  int running() const { return _running.load(); }
  // Waits up to `msecs` for every piece to end (the threads are joined by the pool);
  // true when none is left.
  bool wait_for_done(int msecs);

 private:
  WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  QThreadPool* _pool;  // never destroyed: the process's end does not wait for it
  std::atomic<int> _running{0};
};

}  // namespace kelvaro_pro::ui
