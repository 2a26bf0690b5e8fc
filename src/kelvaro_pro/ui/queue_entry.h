#pragma once
// One media file in the queue: the saved fields plus the row that shows it.
// The main window owns the entries through shared_ptr, so that the row can
// keep a reference to the same record.

#include "kelvaro_pro/core/saved_queue_entry.h"
#include "kelvaro_pro/ui/queue_row_ref.h"

namespace kelvaro_pro::ui {

// `id` and `progress` are always present on entries of the window.
struct QueueEntry : core::SavedQueueEntry {
  QueueRowRef widget;  // never saved; made on first use when the list is long
};

}  // namespace kelvaro_pro::ui
