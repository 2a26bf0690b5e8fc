#pragma once
// What the menu bar and the translation workflow may ask of the main window, without
// knowing the window: its project state, its dialogs, its commands and the hand-over
// point for background work. The window implements it; the tabs themselves only
// emit signals, which the window connects.

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;
class QWidget;

namespace kelvaro_pro::ui {

class Dialogs;
class ProjectState;
class WorkerEventQueue;

class AppController {
 public:
  virtual ~AppController() = default;

  virtual ProjectState& state() const = 0;
  virtual Dialogs& dialogs() = 0;
  // The window that secondary windows belong to.
  virtual QWidget* secondary_window_owner() = 0;
  // The editor's text box, or null while there is none.
  virtual QPlainTextEdit* editor_text_box() = 0;
  // Where background work posts what the interface thread is to run; closed at teardown.
  virtual std::shared_ptr<WorkerEventQueue> worker_events() const = 0;

  // Runs a command the user gave: a failure is logged under `log_message` and shown.
  virtual void _run_user_action(const char* log_message, const std::function<void()>& action) = 0;
  virtual void _sync_current_editor_state() = 0;
  virtual void mark_editor_dirty() = 0;
  virtual void select_result(const std::string& result_id) = 0;

  // ---- commands of the menus and shortcuts ----
  virtual void new_project() = 0;
  virtual void open_project_dialog() = 0;
  virtual void save_project() = 0;
  virtual void save_project_as_dialog() = 0;
  virtual void close_project() = 0;
  virtual void export_custom_dialog() = 0;
  virtual void copy_editor_text() = 0;
  virtual void request_exit() = 0;
  virtual void toggle_theme() = 0;
  virtual void start_batch_transcription() = 0;
  virtual void clear_queue(bool mark_dirty = true) = 0;
};

}  // namespace kelvaro_pro::ui
