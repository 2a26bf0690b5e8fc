#pragma once
// The row of a queue entry, made when it is first needed. A long list gets its
// rows a screenful at a time, in queue order; whoever reads an entry's row
// before its turn has it made on the spot (with the rows still due above it),
// so the row is always there to read.

#include <functional>
#include <utility>

#include <QPointer>

#include "kelvaro_pro/ui/components/queue_widget.h"

namespace kelvaro_pro::ui {

class QueueRowRef {
 public:
  // Makes the entry's row (and the rows due before it) and stores it here.
  using Maker = std::function<void()>;

  QueueRowRef() = default;
  QueueRowRef& operator=(QueueItemWidget* row) {
    _row = row;
    _maker = nullptr;
    return *this;
  }

  // The row is to be made later, by `maker`.
  void defer(Maker maker) { _maker = std::move(maker); }
  // The entry left the queue before its row was made: it never will be.
  void drop() { _maker = nullptr; }
  bool due() const { return !_row && _maker; }
  // The row if it has been made, without making it.
  QueueItemWidget* made() const { return _row.data(); }

  // The row, made now if it is still due; null once it has been destroyed.
  QueueItemWidget* get() const {
    if (due()) {
      const Maker maker = _maker;  // the maker replaces this reference's state
      maker();
    }
    return _row.data();
  }
  QueueItemWidget* operator->() const { return get(); }
  operator QueueItemWidget*() const { return get(); }
  operator QPointer<QueueItemWidget>() const { return get(); }

 private:
  QPointer<QueueItemWidget> _row;
  Maker _maker;
};

}  // namespace kelvaro_pro::ui
