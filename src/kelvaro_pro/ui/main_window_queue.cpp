// The queue of the main window: adding files and folders (the folder is
// scanned on a background thread), the rows of the queue, removing and
// clearing, and the overall progress under the list.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTimer>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/media_folder_scan.h"
#include "kelvaro_pro/core/uuid.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/main_window_support.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

using main_window_support::absolute_form;
using main_window_support::qtext;

// Rows of a folder made at once, before the rest come from the zero-timer: more than
// the list shows.
constexpr std::size_t ROWS_AT_ONCE = 40;
// The longest one turn of the zero-timer spends making rows.
constexpr std::chrono::milliseconds ROW_TURN(25);

}  // namespace

void KelvaroProApp::add_files_dialog() {
  const std::vector<FileFilter> filters{
      {i18n.get("media_files"), "*.wav *.mp3 *.m4a *.ogg *.flac *.aac *.wma *.mp4 *.mkv *.avi *.mov *.webm *.wmv"},
      {i18n.get("all_files"), "*.*"}};
  for (const std::string& path : _dialogs->open_files(i18n.get("select_media"), filters))
    if (config::is_media_file(path)) add_file_to_queue(path);
}

void KelvaroProApp::add_folder_dialog() {
  const auto folder = _dialogs->open_folder(i18n.get("select_media_folder"));
  if (!folder) return;
  _cancel_event->clear();
  _set_status(i18n.get("scanning_folder"));
  WorkerContext context = _worker_context();
  std::string chosen = *folder;
  _start_background([context = std::move(context), chosen = std::move(chosen)]() mutable {
    _worker_scan_folder(std::move(context), std::move(chosen));
  });
}

void KelvaroProApp::_worker_scan_folder(WorkerContext context, std::string folder) {
  auto found = core::scan_media_folder(folder, &context.cancel->flag());
  if (!found) return;  // cancelled: findings are dropped
  KelvaroProApp* app = context.app;
  context.post([app, found = std::move(*found)] { app->_finish_folder_scan(found); });
}

void KelvaroProApp::_finish_folder_scan(const std::vector<std::string>& paths) {
  // The overall progress is counted once, after the last row, and the list is laid out once.
  // Each new row posts events of its own, and Qt looks through all pending events on many
  // posts: they are delivered every few hundred rows so that they never pile up.
  QLayout* list_layout = tab_queue_view->scroll_queue->content()->layout();
  _adding_many = true;
  list_layout->setEnabled(false);
  std::size_t added = 0;
  for (const std::string& path : paths) {
    add_file_to_queue(path);
    if (++added % 250 == 0) QCoreApplication::sendPostedEvents();
    // The entries are all queued now; the rows past the first screenful follow.
    if (added == ROWS_AT_ONCE) _deferring_rows = true;
  }
  list_layout->setEnabled(true);
  list_layout->invalidate();
  _deferring_rows = false;
  _adding_many = false;
  _update_global_progress_label();
  _set_status(fill_placeholders(i18n.get("files_added"), {{"count", std::to_string(paths.size())}}));
}

std::shared_ptr<QueueEntry> KelvaroProApp::add_file_to_queue(const std::string& path,
                                                             const std::optional<core::SavedQueueEntry>& restored,
                                                             bool mark_dirty) {
  std::string absolute = absolute_form(path);
  if (_state->is_queued(absolute)) return nullptr;

  auto entry = std::make_shared<QueueEntry>();
  if (restored) static_cast<core::SavedQueueEntry&>(*entry) = *restored;
  entry->path = path;
  if (!entry->id || entry->id->empty()) entry->id = core::new_uuid_hex();
  if (entry->status.empty()) entry->status = "PENDING";
  if (!entry->progress) entry->progress = entry->status == "COMPLETED" ? 100 : 0;

  _state->append_entry(entry, std::move(absolute), mark_dirty);
  if (_deferring_rows || !_rows_due.empty()) {
    // Its row comes in its turn, after the rows due before it, or as soon as it is read.
    entry->widget.defer([this, raw = entry.get()] { _make_due_rows(raw); });
    _rows_due.push_back(entry);
    if (!_row_timer) {
      _row_timer = new QTimer(this);
      _row_timer->setInterval(0);
      connect(_row_timer, &QTimer::timeout, this, [this] { _make_due_rows(nullptr); });
    }
    _row_timer->start();
  } else {
    _make_row(entry);
  }
  if (!_adding_many) _update_global_progress_label();
  return entry;
}

void KelvaroProApp::_make_row(const std::shared_ptr<QueueEntry>& entry) {
  // Made without a parent: the list takes it into its holder, and the list's own layout is
  // never told of a child leaving it (which it answers by going over every row).
  auto* row = new QueueItemWidget(nullptr, entry, [this](const std::string& p) { remove_file_from_queue(p); });
  tab_queue_view->scroll_queue->add_widget(row, 5, 4);
  entry->widget = row;
  row->show_internal_status(entry->status, *entry->progress, entry->error);
}

void KelvaroProApp::_make_due_rows(const QueueEntry* through) {
  // The list is laid out once, after the rows of this call.
  QLayout* list_layout = tab_queue_view->scroll_queue->content()->layout();
  const bool was_enabled = list_layout->isEnabled();
  list_layout->setEnabled(false);
  const auto deadline = std::chrono::steady_clock::now() + ROW_TURN;
  while (!_rows_due.empty()) {
    const std::shared_ptr<QueueEntry> entry = _rows_due.front().lock();
    _rows_due.pop_front();
    if (entry && entry->widget.due()) _make_row(entry);
    if (through ? entry.get() == through : std::chrono::steady_clock::now() >= deadline) break;
  }
  list_layout->setEnabled(was_enabled);
  list_layout->invalidate();
  if (_rows_due.empty() && _row_timer) _row_timer->stop();
}

void KelvaroProApp::remove_file_from_queue(const std::string& path) {
  if (_state->is_processing()) return;
  const std::shared_ptr<QueueEntry> removed = _state->remove_entry(path, absolute_form(path));
  if (!removed) return;
  removed->widget.drop();
  tab_queue_view->scroll_queue->remove_widget(removed->widget.made());
  _update_global_progress_label();
}

void KelvaroProApp::clear_queue(bool mark_dirty) {
  if (_state->is_processing()) return;
  for (const auto& entry : _state->queue_files()) {
    entry->widget.drop();
    tab_queue_view->scroll_queue->remove_widget(entry->widget.made());
  }
  _rows_due.clear();
  if (_row_timer) _row_timer->stop();
  _state->clear_entries(mark_dirty);
  _update_global_progress_label();
}

void KelvaroProApp::_update_global_progress_label() {
  const auto total = _state->queue_files().size();
  const auto completed =
      static_cast<std::size_t>(std::count_if(_state->queue_files().begin(), _state->queue_files().end(),
                                             [](const auto& entry) { return entry->status == "COMPLETED"; }));
  tab_queue_view->lbl_batch_progress->setText(
      qtext(i18n.get("global_progress") + ": " + std::to_string(completed) + "/" + std::to_string(total)));
  tab_queue_view->pbar_global->setValue(
      total == 0 ? 0 : static_cast<int>(1000.0 * static_cast<double>(completed) / static_cast<double>(total)));
}

}  // namespace kelvaro_pro::ui
