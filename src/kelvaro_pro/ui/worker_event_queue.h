#pragma once
// The hand-over point between background threads and the interface thread:
// an unbounded first-in-first-out queue of callables with a non-blocking take.
//
// Threads hold it through a shared_ptr, so a thread that outlives the window
// still posts into a live object; once closed, posts are dropped.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kelvaro_pro::ui {

class WorkerEventQueue {
public:
    using Callable = std::function<void()>;

    // Appends the callable unless the queue is closed; true when it was queued.
    bool post(Callable callable);

    // The oldest callable, or nothing when the queue is empty or closed.
    std::optional<Callable> try_take();

    // Drops everything queued and refuses every later post.
    void close();
    bool closed() const;

    std::size_t size() const;

private:
    mutable std::mutex _mutex;
    std::deque<Callable> _items;
    bool _closed = false;
};

}  // namespace kelvaro_pro::ui
