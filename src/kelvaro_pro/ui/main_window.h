#pragma once
// The application's one top-level window and its controller: it owns the
// project state (the queue, the results, the editor's selection, the dirty
// flags and the twelve settings variables, in ProjectState), hosts the three
// views and connects their signals to its commands, and is the only place where
// work done on background threads comes back to the interface thread
// (_safe_call and the worker-event queue, drained when something is posted).
//
// The window must be created with new: destroy() ends with deleteLater().

#include <functional>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QMainWindow>

#include "kelvaro_pro/core/batch_summary.h"
#include "kelvaro_pro/core/model_library.h"
#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/ui/app_controller.h"
#include "kelvaro_pro/ui/batch_backend.h"
#include "kelvaro_pro/ui/cancellation_event.h"
#include "kelvaro_pro/ui/observable_var.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/queue_entry.h"
#include "kelvaro_pro/ui/transcription_cancelled.h"
#include "kelvaro_pro/ui/worker_event_queue.h"

class QCloseEvent;
class QLabel;
class QTabWidget;
class QPlainTextEdit;
class QTimer;

namespace kelvaro_pro::ui {

class AppMenuBar;
class Dialogs;
class NavBar;
class TabConfig;
class TabEditor;
class TabQueue;

class KelvaroProApp : public QMainWindow, public AppController {
  Q_OBJECT
 public:
  using TextVar = ProjectState::TextVar;
  using BoolVar = ProjectState::BoolVar;
  using ConfigVariable = ProjectState::ConfigVariable;
  // (entry id, path) of each file of a batch, in queue order.
  using BatchSnapshot = std::vector<std::pair<std::string, std::string>>;

  // Callables run per turn of the drain; the rest wait for the next turn, after the
  // interface's own events.
  static constexpr int PUMP_MAX_PER_TURN = 200;
  // How long the end of the process waits for cancelled background work to end.
  static constexpr int BACKGROUND_WAIT_MS = 3000;

  // `dialogs` answers every message box and chooser (Qt's own when null);
  // `backend` reaches the engine and the export.
  explicit KelvaroProApp(std::shared_ptr<Dialogs> dialogs = nullptr, BatchBackend backend = {});
  ~KelvaroProApp() override;

  // ---- state (interface thread only) ----
  // The project: queue, results, selection, flags and settings variables.
  ProjectState& state() const override { return *_state; }
  bool _initializing = true;
  bool _closing = false;
  bool _resources_released = false;
  std::shared_ptr<WorkerEventQueue> _event_queue;
  std::shared_ptr<CancellationEvent> _cancel_event;
  std::vector<std::string> _last_model_config;

  // ---- widgets ----
  NavBar* nav_bar = nullptr;
  QTabWidget* tabview = nullptr;
  TabQueue* tab_queue_view = nullptr;
  TabEditor* tab_editor_view = nullptr;
  TabConfig* tab_config_view = nullptr;
  QLabel* lbl_global_status = nullptr;
  QLabel* lbl_dev = nullptr;
  AppMenuBar* app_menu_bar = nullptr;

  Dialogs& dialogs() override { return *_dialogs; }
  QWidget* secondary_window_owner() override;
  QPlainTextEdit* editor_text_box() override;
  std::shared_ptr<WorkerEventQueue> worker_events() const override { return _event_queue; }
  void set_dialogs(std::shared_ptr<Dialogs> dialogs);
  BatchBackend& backend() { return _backend; }

  // ---- settings and change tracking ----
  std::vector<ConfigVariable> _config_variables();
  std::vector<std::string> _model_config_signature() const;
  void _on_config_changed();
  std::vector<std::pair<std::string, BoolVar*>> _format_variables();
  core::ProjectConfig _project_config();
  void mark_editor_dirty() override;
  void _sync_current_editor_state() override;
  bool _confirm_discard_changes();

  // ---- worker-event queue ----
  void _safe_call(std::function<void()> callable);
  // One turn: runs up to PUMP_MAX_PER_TURN callables in posting order, and asks for
  // another turn when some are left.
  void _drain_worker_events();

  // Runs a command the user gave (a button, a chooser, a menu item): a
  // failure is logged with its stack trace under `log_message` and shown in
  // an error box, and never leaves the slot that ran the command.
  void _run_user_action(const char* log_message, const std::function<void()>& action) override;

  // ---- appearance, language, end ----
  void toggle_theme() override;
  void _on_language_changed();
  void request_exit() override;
  // Teardown: marks the window closing, releases the resources once, stops
  // every pending timer and destroys the window.
  void destroy();

  // ---- queue ----
  void add_files_dialog();
  void add_folder_dialog();
  void _finish_folder_scan(const std::vector<std::string>& paths);
  std::shared_ptr<QueueEntry> add_file_to_queue(const std::string& path,
                                                const std::optional<core::SavedQueueEntry>& restored = std::nullopt,
                                                bool mark_dirty = true);
  void remove_file_from_queue(const std::string& path);
  void clear_queue(bool mark_dirty = true) override;
  // True while rows of queued entries are still to be made (a long folder's rows come a
  // screenful at a time after the first one, in queue order).
  bool rows_due() const { return !_rows_due.empty(); }
  void _update_global_progress_label();

  // ---- batch ----
  void start_batch_transcription() override;
  void cancel_batch();
  QueueEntry* _queue_item_by_id(const std::string& entry_id);
  void _set_item_running(const std::string& entry_id, int position, int total);
  void _set_item_progress(const std::string& entry_id, int percent);
  // A model download under way: its text in the entry's row and the status line
  // (main_window_download.cpp). The status line goes back to the file's transcription when its
  // progress comes, and is cleared when the file ends in an error or is cancelled.
  void _show_model_download(const std::string& entry_id, const core::ModelDownloadProgress& progress);
  std::optional<std::string> _download_status_entry;  // whose download the status line shows
  std::string _running_status;                        // the status line of the file that runs
  // Downloads `size` of `engine` without a batch, reporting in the settings tab and the status
  // line; nothing when a download started here is still running.
  void download_model(const std::string& engine, const std::string& size);
  void cancel_model_download();
  void _show_settings_download(const core::ModelDownloadProgress& progress);
  void _finish_settings_download(const std::string& engine, const std::string& size,
                                 const std::optional<std::string>& error);
  void _set_item_state(const std::string& entry_id, const std::string& status,
                       const std::optional<std::string>& error = std::nullopt,
                       const std::optional<std::string>& error_stage = std::nullopt);
  void _store_completed_result(const std::string& entry_id, const std::string& result_id,
                               core::TranscriptionResult record);
  void _on_batch_complete(const core::BatchSummary& summary);

  // ---- results in the editor ----
  void refresh_editor_file_choices(const std::optional<std::string>& show_id = std::nullopt);
  void select_result(const std::string& result_id) override;
  void on_select_editor_file(const std::string& label_or_id);
  // The editor's text of a result: its edited text, else its segments with
  // or without timestamps. Changes nothing.
  static std::string _result_text(const core::TranscriptionResult& result, bool include_timestamps);
  static std::string _format_segments(const std::vector<core::Segment>& segments, bool include_timestamps);
  // True when the switch took place, false when the user kept the edit.
  bool toggle_editor_timestamps();
  void copy_editor_text() override;
  void save_edited_file();
  void export_custom_dialog() override;

  // ---- project commands (main_window_project.cpp) ----
  void new_project() override;
  void close_project() override;
  void open_project_dialog() override;
  void _apply_loaded_project(const nlohmann::ordered_json& project, const std::string& path);
  void save_project() override;
  void save_project_as_dialog() override;
  void _do_save_project(const std::string& path);
  // "app_title", followed by " - " and the suffix when there is one.
  void _set_project_title(const std::optional<std::string>& suffix);

  // ---- what background threads hold: never the window itself ----
  struct WorkerContext {
    std::shared_ptr<WorkerEventQueue> queue;
    std::shared_ptr<CancellationEvent> cancel;
    BatchBackend backend;
    KelvaroProApp* app = nullptr;  // used only inside posted callables
    void post(std::function<void()> callable) const { queue->post(std::move(callable)); }
  };
  WorkerContext _worker_context() const;
  static void _worker_scan_folder(WorkerContext context, std::string folder);
  static void _worker_batch_process(WorkerContext context, BatchSnapshot snapshot, core::ProjectConfig config);

  // Background work still running in this process (all windows).
  static int running_background_threads();
  // Runs `work` on the process's worker pool, counted by running_background_threads:
  // the batch, the folder scans and the translations.
  static void _start_background(std::function<void()> work);
  // Waits up to `msecs` for the background work to end; true when none is left.
  static bool wait_for_background(int msecs);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build_ui();
  // The tabs' and the state's signals to the window's commands.
  void _connect_views();
  void _release_resources();
  // A queued invocation asked for by the worker-event queue.
  void _on_worker_events_posted();
  void _set_status(const std::string& text);
  // Shows a result whose text has already been made (on_select_editor_file
  // from step 3 on); nothing here fails for want of a valid text.
  void _show_result(const std::string& result_id, const std::string& text);

  std::shared_ptr<Dialogs> _dialogs;
  BatchBackend _backend;
  ProjectState* _state = nullptr;  // a child of the window
  bool _draining = false;          // a turn of the drain is running (a callable may open a modal box)
  bool _in_close_event = false;
  bool _adding_many = false;  // a folder's files are being queued
  // Entries whose rows are still to be made, in queue order, and the zero-timer that makes
  // the next ones while the window stays responsive.
  std::deque<std::weak_ptr<QueueEntry>> _rows_due;
  QTimer* _row_timer = nullptr;
  bool _deferring_rows = false;  // the first screenful of a folder's rows is made
  void _make_row(const std::shared_ptr<QueueEntry>& entry);
  // Makes the due rows in order: up to and including `through`, or for one turn of the
  // zero-timer when it is null.
  void _make_due_rows(const QueueEntry* through);
};

}  // namespace kelvaro_pro::ui
