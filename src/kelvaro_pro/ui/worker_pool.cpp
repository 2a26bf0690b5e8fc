/*
 * Runs background work on one shared thread pool and keeps its own count of unfinished pieces,
 * raised by the caller and lowered on the pool's thread.
 */
#include "kelvaro_pro/ui/worker_pool.h"

#include <exception>
#include <utility>

#include <QThreadPool>

#include "kelvaro_pro/config/logging_setup.h"

namespace kelvaro_pro::ui {

WorkerPool::WorkerPool() : _pool(new QThreadPool) { _pool->setMaxThreadCount(MAX_THREADS); }

WorkerPool& WorkerPool::instance() {
  static WorkerPool* pool = new WorkerPool;  // outlives every window, never destroyed
  return *pool;
}

void WorkerPool::start(std::function<void()> work) {
  // Counted before the hand-over, so a piece still waiting for a thread already keeps
  // wait_for_done from returning true.
  ++_running;
  _pool->start([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      config::log_exception(config::get_logger("kelvaro_pro.ui.main_window"), "Falha inesperada em thread de trabalho",
                            std::current_exception());
    }
    --_running;
  });
}

bool WorkerPool::wait_for_done(int msecs) {
  _pool->waitForDone(msecs);
  return _running.load() == 0;
}

}  // namespace kelvaro_pro::ui
