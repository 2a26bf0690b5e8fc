#pragma once
// One media file in the queue: the saved fields plus the row that shows it.
// The main window owns the entries through shared_ptr, so that the row can
// keep a reference to the same record.

#include <QPointer>

#include "kelvaro_pro/core/saved_queue_entry.h"

namespace kelvaro_pro::ui {

class QueueItemWidget;

// `id` and `progress` are always present on entries of the window.
struct QueueEntry : core::SavedQueueEntry {
    QPointer<QueueItemWidget> widget;  // never saved
};

}  // namespace kelvaro_pro::ui
