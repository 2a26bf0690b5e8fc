// The batch of the main window: Start (which cancels while a batch runs, so
// F5 and the queue's button do both), Cancel, the worker that transcribes and
// exports file after file, the per-file events it posts back to the
// interface thread and the summary at the end.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/batch.h"
#include "kelvaro_pro/core/uuid.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/main_window_support.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

using main_window_support::absolute_form;
using main_window_support::logger;
using main_window_support::message_of;

}  // namespace

void KelvaroProApp::start_batch_transcription() {
    if (_state->is_processing()) {
        cancel_batch();
        return;
    }
    BatchSnapshot snapshot;
    for (const auto& entry : _state->queue_files())
        if (entry->status != "COMPLETED") snapshot.emplace_back(*entry->id, entry->path);
    if (snapshot.empty()) {
        _dialogs->show_info(i18n.get("notice"), i18n.get("no_pending_files"));
        return;
    }
    core::ProjectConfig config = _project_config();
    if (config.formats.empty()) config.formats = {"txt"};

    _cancel_event->clear();
    _state->set_processing(true);
    tab_queue_view->set_processing(true);
    _set_status(i18n.get("transcribing"));

    WorkerContext context = _worker_context();
    _start_background([context = std::move(context), snapshot = std::move(snapshot),
                       config = std::move(config)]() mutable {
        _worker_batch_process(std::move(context), std::move(snapshot), std::move(config));
    });
}

void KelvaroProApp::cancel_batch() {
    if (!_state->is_processing()) return;
    _cancel_event->set();
    _set_status(i18n.get("cancelling"));
}

void KelvaroProApp::_worker_batch_process(WorkerContext context, BatchSnapshot snapshot,
                                          core::ProjectConfig config) {
    KelvaroProApp* app = context.app;
    core::BatchSummary summary;
    const int total = static_cast<int>(snapshot.size());
    for (int index = 0; index < total; ++index) {
        const std::string entry_id = snapshot[index].first;
        const std::string path = snapshot[index].second;
        if (context.cancel->is_set()) {
            ++summary.cancelled;
            context.post([app, entry_id] { app->_set_item_state(entry_id, "CANCELLED"); });
            continue;
        }
        const int position = index + 1;
        context.post([app, entry_id, position, total] {
            app->_set_item_running(entry_id, position, total);
        });

        std::string stage = "transcription";
        try {
            const BatchBackend::ProgressCallback progress = [&context, app, entry_id](int percent) {
                if (context.cancel->is_set()) throw TranscriptionCancelled();
                context.post([app, entry_id, percent] { app->_set_item_progress(entry_id, percent); });
            };
            const BatchBackend::DownloadReport download([&context, app, entry_id](const asr::DownloadProgress& p) {
                if (context.cancel->is_set()) throw TranscriptionCancelled();
                context.post([app, entry_id, p] { app->_show_model_download(entry_id, p); });
            });
            auto [segments, language] =
                context.backend.transcribe(config.engine, path, config.model, config.device,
                                           config.compute, config.language, progress);
            if (context.cancel->is_set()) throw TranscriptionCancelled();

            stage = "export";
            std::vector<std::string> exported = context.backend.export_files(
                segments, path, config.formats, config.timestamps, false);

            core::TranscriptionResult record;
            record.id = core::new_uuid_hex();
            record.display_name = fs::path(path).filename().string() + " (" +
                                  fs::path(absolute_form(path)).parent_path().string() + ")";
            record.segments = std::move(segments);
            record.exported_paths = std::move(exported);
            record.language = std::move(language);
            record.original_path = path;
            record.variant = "original";

            ++summary.completed;
            summary.new_ids.push_back(record.id);
            const std::string result_id = record.id;
            context.post([app, entry_id, result_id, record = std::move(record)]() mutable {
                app->_store_completed_result(entry_id, result_id, std::move(record));
            });
        } catch (const TranscriptionCancelled&) {
            ++summary.cancelled;
            context.post([app, entry_id] { app->_set_item_state(entry_id, "CANCELLED"); });
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            const std::string message = message_of(failure);
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, "Falha na etapa %s do item %s", stage.c_str(),
                          entry_id.c_str());
            config::log_exception(logger(), buffer, failure);
            ++summary.failed;
            context.post([app, entry_id, message, stage] {
                app->_set_item_state(entry_id, "ERROR", message, stage);
            });
        }
    }
    context.post([app, summary] { app->_on_batch_complete(summary); });
}

QueueEntry* KelvaroProApp::_queue_item_by_id(const std::string& entry_id) { return _state->entry_by_id(entry_id); }

void KelvaroProApp::_set_item_running(const std::string& entry_id, int position, int total) {
    QueueEntry* entry = _queue_item_by_id(entry_id);
    if (!entry) return;
    entry->status = "RUNNING";
    entry->error.reset();
    entry->progress = 5;
    if (entry->widget) entry->widget->show_internal_status("RUNNING", 5);
    _state->entry_updated(entry_id);
    _set_status(i18n.get("transcribing") + " [" + std::to_string(position) + "/" +
                std::to_string(total) + "]: " + fs::path(entry->path).filename().string());
}

void KelvaroProApp::_set_item_progress(const std::string& entry_id, int percent) {
    QueueEntry* entry = _queue_item_by_id(entry_id);
    if (!entry) return;
    entry->progress = percent;
    if (entry->widget)
        entry->widget->update_status(i18n.get("transcribing") + " " + std::to_string(percent) + "%",
                                     percent);
    _state->entry_updated(entry_id);
}

void KelvaroProApp::_set_item_state(const std::string& entry_id, const std::string& status,
                                    const std::optional<std::string>& error,
                                    const std::optional<std::string>& error_stage) {
    QueueEntry* entry = _queue_item_by_id(entry_id);
    if (!entry) return;
    entry->status = status;
    entry->error = error;
    entry->error_stage = error_stage;
    entry->progress = status == "COMPLETED" ? 100 : 0;
    if (entry->widget) entry->widget->show_internal_status(status, *entry->progress, error);
    _state->entry_updated(entry_id);
    _update_global_progress_label();
}

void KelvaroProApp::_store_completed_result(const std::string& entry_id,
                                            const std::string& result_id,
                                            core::TranscriptionResult record) {
    QueueEntry* entry = _queue_item_by_id(entry_id);
    if (!entry) return;
    entry->segments = record.segments;
    entry->result_id = result_id;
    _state->store_result(result_id, std::move(record), false);
    _set_item_state(entry_id, "COMPLETED");
    _state->set_project_dirty(true);
}

void KelvaroProApp::_on_batch_complete(const core::BatchSummary& summary) {
    _state->set_processing(false);
    tab_queue_view->set_processing(false);
    refresh_editor_file_choices();
    if (!summary.new_ids.empty()) select_result(summary.new_ids.front());

    const std::string message = fill_placeholders(
        i18n.get("batch_summary"), {{"completed", std::to_string(summary.completed)},
                                    {"failed", std::to_string(summary.failed)},
                                    {"cancelled", std::to_string(summary.cancelled)}});
    const std::string outcome = core::batch_outcome(summary);
    if (outcome == "failed")
        _dialogs->show_error(i18n.get("error"), message);
    else if (outcome == "partial")
        _dialogs->show_warning(i18n.get("batch_finished_with_errors"), message);
    else if (outcome == "cancelled")
        _dialogs->show_info(i18n.get("cancelled"), message);
    else
        _dialogs->show_info(i18n.get("completed"), message);
    if (_closing) return;
    _set_status(i18n.get("ready"));
}

}  // namespace kelvaro_pro::ui
