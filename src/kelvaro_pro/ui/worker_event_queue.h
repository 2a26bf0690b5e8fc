#pragma once
// The hand-over point between background threads and the interface thread:
// an unbounded first-in-first-out queue of callables with a non-blocking take.
//
// No one polls it: a post calls the wake-up (which the main window sets to a
// queued invocation of its drain on the interface thread) unless a wake-up is
// already pending; the end of each turn of the drain wakes again when callables
// are left.
//
// Threads hold it through a shared_ptr, so a thread that outlives the window
// still posts into a live object; once closed, posts are dropped and the
// wake-up is never called again.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kelvaro_pro::ui {

class WorkerEventQueue {
 public:
  using Callable = std::function<void()>;
  // Called on the posting thread, with the queue's lock held: it may only hand
  // the news on (post an event), never take from the queue.
  using Wake = std::function<void()>;

  // Appends the callable unless the queue is closed; true when it was queued.
  bool post(Callable callable);

  // The oldest callable, or nothing when the queue is empty or closed.
  std::optional<Callable> try_take();

  // Sets (or, with an empty function, removes) the wake-up.
  void set_wake(Wake wake);
  // A turn of the drain has ended: the next post wakes again, and so does this call
  // when callables are left.
  void end_turn();
  // True while a wake-up has been made and no turn has ended since.
  bool wake_pending() const;

  // Drops everything queued, removes the wake-up and refuses every later post.
  void close();
  bool closed() const;

  std::size_t size() const;

 private:
  void _wake_locked();

  mutable std::mutex _mutex;
  std::deque<Callable> _items;
  Wake _wake;
  bool _wake_pending = false;
  bool _closed = false;
};

}  // namespace kelvaro_pro::ui
