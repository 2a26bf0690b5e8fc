#include "kelvaro_pro/ui/worker_event_queue.h"

#include <utility>

namespace kelvaro_pro::ui {

bool WorkerEventQueue::post(Callable callable) {
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    _items.push_back(std::move(callable));
    return true;
}

std::optional<WorkerEventQueue::Callable> WorkerEventQueue::try_take() {
    std::lock_guard lock(_mutex);
    if (_closed || _items.empty()) return std::nullopt;
    Callable next = std::move(_items.front());
    _items.pop_front();
    return next;
}

void WorkerEventQueue::close() {
    std::deque<Callable> dropped;
    {
        std::lock_guard lock(_mutex);
        _closed = true;
        dropped.swap(_items);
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
