#pragma once
// The working state of one project, between the main window and its views: the queue
// entries, the finished results and the editor's choice among them, the twelve settings
// variables, the active project file and the two dirty flags.
//
// Every change goes through a method that says so with a signal: the window and the
// tabs watch the state instead of reaching into one another. Interface thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <QObject>

#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/ui/observable_var.h"
#include "kelvaro_pro/ui/queue_entry.h"

namespace kelvaro_pro::ui {

class ProjectState : public QObject {
  Q_OBJECT
 public:
  using TextVar = ObservableVar<std::string>;
  using BoolVar = ObservableVar<bool>;
  using ConfigVariable = std::variant<TextVar*, BoolVar*>;
  using QueueFiles = std::vector<std::shared_ptr<QueueEntry>>;

  // `engine` is the default engine; `docx` whether a Word document is ticked at first.
  ProjectState(std::string engine, bool docx, QObject* parent = nullptr);

  // ---- settings variables (each write is a change of the project) ----
  TextVar var_engine;
  TextVar var_model{"base"};
  TextVar var_device{"auto"};
  TextVar var_compute{"int8"};
  TextVar var_language{"auto"};
  BoolVar var_timestamps{true};
  BoolVar var_fmt_txt{true};
  BoolVar var_fmt_docx;
  BoolVar var_fmt_pdf{false};
  BoolVar var_fmt_srt{false};
  BoolVar var_fmt_vtt{false};
  BoolVar var_fmt_json{false};

  // The twelve variables in their fixed order.
  std::vector<ConfigVariable> config_variables();
  // The format variables with their format names, in the order formats are listed.
  std::vector<std::pair<std::string, BoolVar*>> format_variables();
  // Engine, model size, device and precision: what a loaded model depends on.
  std::vector<std::string> model_config_signature() const;
  // The settings as a project stores them, with the appearance and language given.
  core::ProjectConfig project_config(const std::string& theme, const std::string& ui_language);

  // ---- queue ----
  const QueueFiles& queue_files() const { return _queue_files; }
  // True when a file of this absolute form is queued already.
  bool is_queued(const std::string& absolute_path) const;
  // Appends an entry whose path has the absolute form given.
  void append_entry(std::shared_ptr<QueueEntry> entry, std::string absolute_path, bool mark_dirty);
  // Takes the first entry of this path out of the queue; null when there is none.
  std::shared_ptr<QueueEntry> remove_entry(const std::string& path, const std::string& absolute_path);
  // Empties the queue and hands back what it held.
  QueueFiles clear_entries(bool mark_dirty);
  QueueEntry* entry_by_id(const std::string& entry_id) const;
  // Tells the watchers that an entry's status or progress changed.
  void entry_updated(const std::string& entry_id);

  // ---- results ----
  const core::TranscriptionResultMap& results() const { return _results; }
  // The result for reading and editing in place, or null.
  core::TranscriptionResult* find_result(const std::string& result_id);
  bool has_result(const std::string& result_id) const { return _results.count(result_id) != 0; }
  // Adds or replaces a result; marks the project dirty unless told not to.
  void store_result(const std::string& result_id, core::TranscriptionResult record, bool mark_dirty = true);
  bool erase_result(const std::string& result_id);
  void replace_results(core::TranscriptionResultMap results);

  // The editor chooser's labels and the result each stands for.
  const std::map<std::string, std::string>& result_display_map() const { return _result_display_map; }
  void set_result_display_map(std::map<std::string, std::string> map);

  // ---- selection, project file, flags ----
  const std::optional<std::string>& current_selected_key() const { return _current_selected_key; }
  void set_current_selected_key(std::optional<std::string> result_id);
  const std::optional<std::string>& active_project_path() const { return _active_project_path; }
  void set_active_project_path(std::optional<std::string> path);
  bool is_processing() const { return _is_processing; }
  void set_processing(bool processing);
  bool editor_is_dirty() const { return _editor_is_dirty; }
  void set_editor_dirty(bool dirty);
  bool project_dirty() const { return _project_dirty; }
  void set_project_dirty(bool dirty);
  // A user edit in the editor: marks the editor and the project when a result is selected.
  void mark_editor_dirty();

  // ---- translations under way ----
  // Whether a translation of this result runs (one at a time for each result).
  bool is_translating(const std::string& result_id) const { return _translating.count(result_id) != 0; }
  void set_translating(const std::string& result_id, bool running);

 signals:
  void queueChanged();
  void entryUpdated(const QString& entry_id);
  void resultsChanged();
  void selectionChanged();
  void activeProjectChanged();
  void processingChanged(bool processing);
  void editorDirtyChanged(bool dirty);
  void projectDirtyChanged(bool dirty);
  // A translation started or ended.
  void translationsChanged();
  // Any of the twelve settings variables was written.
  void settingWritten();

 private:
  QueueFiles _queue_files;
  // The absolute form of every queued path: a duplicate is found without going over the queue.
  std::unordered_set<std::string> _queued_absolute_paths;
  core::TranscriptionResultMap _results;
  std::map<std::string, std::string> _result_display_map;
  std::optional<std::string> _current_selected_key;
  std::optional<std::string> _active_project_path;
  bool _is_processing = false;
  bool _editor_is_dirty = false;
  bool _project_dirty = false;
  std::unordered_set<std::string> _translating;
};

}  // namespace kelvaro_pro::ui
