/*
 * Passes callables from posting threads to a draining one, with all state under one mutex. A post
 * stores its callable and fires the wake-up only if none is pending; the drain takes callables one
 * at a time, then must call end_turn, which re-arms the wake-up. Closing is final.
 */
#include "kelvaro_pro/ui/worker_event_queue.h"

#include <utility>

namespace kelvaro_pro::ui {

bool WorkerEventQueue::post(Callable callable) {
  std::lock_guard lock(_mutex);
  if (_closed) return false;
  _items.push_back(std::move(callable));
  _wake_locked();
  return true;
}

std::optional<WorkerEventQueue::Callable> WorkerEventQueue::try_take() {
  std::lock_guard lock(_mutex);
  if (_closed || _items.empty()) return std::nullopt;
  Callable next = std::move(_items.front());
  _items.pop_front();
  return next;
}

void WorkerEventQueue::set_wake(Wake wake) {
  std::lock_guard lock(_mutex);
  if (_closed) return;
  _wake = std::move(wake);
  // Forgets a wake-up made through the previous function, so that callables already queued are
  // announced through the new one.
  _wake_pending = false;
  if (!_items.empty()) _wake_locked();
}

void WorkerEventQueue::end_turn() {
  std::lock_guard lock(_mutex);
  _wake_pending = false;
  if (!_closed && !_items.empty()) _wake_locked();
}

bool WorkerEventQueue::wake_pending() const {
  std::lock_guard lock(_mutex);
  return _wake_pending;
}

void WorkerEventQueue::_wake_locked() {
  // Without a wake-up function the flag stays false, so early posts wait for set_wake.
  if (_wake_pending || !_wake) return;
  _wake_pending = true;
  _wake();
}

void WorkerEventQueue::close() {
  std::deque<Callable> dropped;
  Wake wake;
  {
    std::lock_guard lock(_mutex);
    _closed = true;
    _wake_pending = false;
    dropped.swap(_items);
    wake.swap(_wake);
  }
  // `dropped` is destroyed outside the lock: captured objects may be heavy.
}

bool WorkerEventQueue::closed() const {
  std::lock_guard lock(_mutex);
  return _closed;
}

std::size_t WorkerEventQueue::size() const {
  std::lock_guard lock(_mutex);
  return _items.size();
}

}  // namespace kelvaro_pro::ui
