// The batch of the main window: Start (which cancels while a batch runs, so
// F5 and the queue's button do both), Cancel, the worker that runs the core's
// batch runner over the snapshot, the per-file events it posts back to the
// interface thread and the summary at the end.

#include <filesystem>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/batch.h"
#include "kelvaro_pro/core/batch_runner.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/main_window_support.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

// Starting and cancelling share this entry point: the processing flag decides which one happens.
// The flag goes up before the worker is launched and comes down only in _on_batch_complete, so a
// second call in between is a cancel and never a second batch.
void KelvaroProApp::start_batch_transcription() {
  if (_state->is_processing()) {
    cancel_batch();
    return;
  }
  // The worker gets copies of ids and paths, not the live entries, which stay with the interface
  // thread. Whatever is not COMPLETED goes in, so failed and cancelled files are retried: of five
  // entries with two COMPLETED, three are run. The id can be dereferenced because
  // add_file_to_queue gives one to an entry that lacks it.
  BatchSnapshot snapshot;
  for (const auto& entry : _state->queue_files())
    if (entry->status != "COMPLETED") snapshot.emplace_back(*entry->id, entry->path);
  if (snapshot.empty()) {
    _dialogs->show_info(i18n.get("notice"), i18n.get("no_pending_files"));
    return;
  }
  core::ProjectConfig config = _project_config();
  // With no format ticked the batch still writes a text file.
  if (config.formats.empty()) config.formats = {"txt"};

  // The cancel event outlives a batch and is also used by the folder scan. A request left over
  // from an earlier cancel would otherwise reach this run.
  _cancel_event->clear();
  _state->set_processing(true);
  tab_queue_view->set_processing(true);
  _set_status(i18n.get("transcribing"));

  WorkerContext context = _worker_context();
  _start_background(
      [context = std::move(context), snapshot = std::move(snapshot), config = std::move(config)]() mutable {
        _worker_batch_process(std::move(context), std::move(snapshot), std::move(config));
      });
}

void KelvaroProApp::cancel_batch() {
  if (!_state->is_processing()) return;
  // This is only a request. Rows and the processing flag change later, when the worker's reports
  // arrive.
  _cancel_event->set();
  _set_status(i18n.get("cancelling"));
}

namespace {

// The core's batch run told to the window: each report becomes the post the interface thread
// applies to the entry.
class WindowBatchObserver : public core::BatchObserver {
 public:
  // The observer keeps a reference, so the context must outlive it. The posted lambdas copy the
  // app pointer and the values they need, since they may run after the observer is gone.
  explicit WindowBatchObserver(const KelvaroProApp::WorkerContext& context) : _context(context) {}

  void file_started(const core::BatchItem& item, int position, int total) override {
    _context.post([app = _context.app, entry_id = item.id, position, total] {
      app->_set_item_running(entry_id, position, total);
    });
  }
  void file_progress(const core::BatchItem& item, int percent) override {
    _context.post([app = _context.app, entry_id = item.id, percent] { app->_set_item_progress(entry_id, percent); });
  }
  void model_download(const core::BatchItem& item, const asr::DownloadProgress& p) override {
    _context.post([app = _context.app, entry_id = item.id, p] { app->_show_model_download(entry_id, p); });
  }
  void file_finished(const core::BatchItem& item, core::TranscriptionResult record) override {
    // The id is copied out first because the record is moved into the lambda on the next line.
    const std::string result_id = record.id;
    _context.post([app = _context.app, entry_id = item.id, result_id, record = std::move(record)]() mutable {
      app->_store_completed_result(entry_id, result_id, std::move(record));
    });
  }
  void file_failed(const core::BatchItem& item, const std::string& message, core::BatchStage stage) override {
    _context.post([app = _context.app, entry_id = item.id, message, stage = core::batch_stage_name(stage)] {
      app->_set_item_state(entry_id, "ERROR", message, stage);
    });
  }
  void file_cancelled(const core::BatchItem& item) override {
    _context.post([app = _context.app, entry_id = item.id] { app->_set_item_state(entry_id, "CANCELLED"); });
  }
  void batch_finished(const core::BatchSummary& summary) override {
    _context.post([app = _context.app, summary] { app->_on_batch_complete(summary); });
  }

 private:
  const KelvaroProApp::WorkerContext& _context;
};

}  // namespace

void KelvaroProApp::_worker_batch_process(WorkerContext context, BatchSnapshot snapshot, core::ProjectConfig config) {
  std::vector<core::BatchItem> items;
  items.reserve(snapshot.size());
  // The snapshot is this worker's own, so its strings can be moved out; it is not read again
  // afterwards.
  for (auto& [entry_id, path] : snapshot) items.push_back({std::move(entry_id), std::move(path)});

  const BatchBackend& backend = context.backend;
  const core::BatchRunner runner(
      [&backend](const core::TranscriptionRequest& request, const std::string& path,
                 const core::ProgressCallback& progress, const core::DownloadProgressCallback& download) {
        // A named object, so that it lives until the transcription below has returned; an unnamed
        // temporary would be destroyed before the call.
        const BatchBackend::DownloadReport report(download);
        return backend.transcribe(request, path, progress);
      },
      [&backend](const std::vector<core::Segment>& segments, const std::string& path,
                 const core::TranscriptionRequest& request) {
        return backend.export_files(segments, path, request.formats, request.include_timestamps, request.overwrite);
      });
  WindowBatchObserver observer(context);
  // The runner is given the flag behind the same event that cancel_batch sets, which is how a
  // cancel on the interface thread reaches this one.
  runner.run(items, core::BatchRequest::from_config(config), observer, context.cancel->flag());
}

QueueEntry* KelvaroProApp::_queue_item_by_id(const std::string& entry_id) { return _state->entry_by_id(entry_id); }

// Reports carry an id instead of a pointer, so one that no longer finds its entry is simply
// dropped.
void KelvaroProApp::_set_item_running(const std::string& entry_id, int position, int total) {
  QueueEntry* entry = _queue_item_by_id(entry_id);
  if (!entry) return;
  entry->status = "RUNNING";
  // A retried file may still hold the error of its previous run.
  entry->error.reset();
  entry->progress = 5;
  if (entry->widget) entry->widget->show_internal_status("RUNNING", 5);
  _state->entry_updated(entry_id);
  // Kept in a member as well as shown, because a model download overwrites the status line and
  // _set_item_progress has to put this text back. The second of five files reads "[2/5]: " and
  // then the file name without its folder.
  _running_status = i18n.get("transcribing") + " [" + std::to_string(position) + "/" + std::to_string(total) +
                    "]: " + fs::path(entry->path).filename().string();
  _set_status(_running_status);
}

void KelvaroProApp::_set_item_progress(const std::string& entry_id, int percent) {
  QueueEntry* entry = _queue_item_by_id(entry_id);
  if (!entry) return;
  entry->progress = percent;
  if (entry->widget)
    entry->widget->update_status(i18n.get("transcribing") + " " + std::to_string(percent) + "%", percent);
  _state->entry_updated(entry_id);
  if (_download_status_entry == entry_id) {  // the model is there: the file's transcription again
    _download_status_entry.reset();
    _set_status(_running_status);
  }
}

void KelvaroProApp::_set_item_state(const std::string& entry_id, const std::string& status,
                                    const std::optional<std::string>& error,
                                    const std::optional<std::string>& error_stage) {
  QueueEntry* entry = _queue_item_by_id(entry_id);
  if (!entry) return;
  entry->status = status;
  entry->error = error;
  entry->error_stage = error_stage;
  // Every outcome but COMPLETED puts the bar back to 0, so a file that failed at 60 percent does
  // not keep 60.
  entry->progress = status == "COMPLETED" ? 100 : 0;
  if (entry->widget) entry->widget->show_internal_status(status, *entry->progress, error);
  _state->entry_updated(entry_id);
  _update_global_progress_label();
  if (_download_status_entry == entry_id) {  // a download that ended with the file says no more
    _download_status_entry.reset();
    _set_status("");
  }
}

void KelvaroProApp::_store_completed_result(const std::string& entry_id, const std::string& result_id,
                                            core::TranscriptionResult record) {
  QueueEntry* entry = _queue_item_by_id(entry_id);
  if (!entry) return;
  // Segments are copied before the record is moved into the state below; the other order would
  // read a moved-from record.
  entry->segments = record.segments;
  entry->result_id = result_id;
  _state->store_result(result_id, std::move(record), false);
  _set_item_state(entry_id, "COMPLETED");
  _state->set_project_dirty(true);
}

void KelvaroProApp::_on_batch_complete(const core::BatchSummary& summary) {
  // Lowered before anything else, since queue and project commands refuse to act while it is up.
  _state->set_processing(false);
  tab_queue_view->set_processing(false);
  refresh_editor_file_choices();
  // Only the first new result is opened, after the choices have been refreshed to take in the
  // batch's results.
  if (!summary.new_ids.empty()) select_result(summary.new_ids.front());

  const std::string message =
      fill_placeholders(i18n.get("batch_summary"), {{"completed", std::to_string(summary.completed)},
                                                    {"failed", std::to_string(summary.failed)},
                                                    {"cancelled", std::to_string(summary.cancelled)}});
  const std::string outcome = core::batch_outcome(summary);
  // An outcome other than these three counts as a completed batch.
  if (outcome == "failed")
    _dialogs->show_error(i18n.get("error"), message);
  else if (outcome == "partial")
    _dialogs->show_warning(i18n.get("batch_finished_with_errors"), message);
  else if (outcome == "cancelled")
    _dialogs->show_info(i18n.get("cancelled"), message);
  else
    _dialogs->show_info(i18n.get("completed"), message);
  // Tested after the summary box, so a window that is closing by then gets no further status text.
  if (_closing) return;
  _set_status(i18n.get("ready"));
}

}  // namespace kelvaro_pro::ui
