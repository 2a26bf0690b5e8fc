#include "kelvaro_pro/ui/project_state.h"

#include <algorithm>

namespace kelvaro_pro::ui {

ProjectState::ProjectState(std::string engine, bool docx, QObject* parent)
    : QObject(parent), var_engine(std::move(engine)), var_fmt_docx(docx) {
  for (const ConfigVariable& variable : config_variables())
    std::visit([this](auto* var) { var->add_watcher([this] { emit settingWritten(); }); }, variable);
}

std::vector<ProjectState::ConfigVariable> ProjectState::config_variables() {
  return {&var_engine,  &var_model,    &var_device,  &var_compute, &var_language, &var_timestamps,
          &var_fmt_txt, &var_fmt_docx, &var_fmt_pdf, &var_fmt_srt, &var_fmt_vtt,  &var_fmt_json};
}

std::vector<std::pair<std::string, ProjectState::BoolVar*>> ProjectState::format_variables() {
  return {{"txt", &var_fmt_txt}, {"docx", &var_fmt_docx}, {"pdf", &var_fmt_pdf},
          {"srt", &var_fmt_srt}, {"vtt", &var_fmt_vtt},   {"json", &var_fmt_json}};
}

std::vector<std::string> ProjectState::model_config_signature() const {
  return {var_engine.get(), var_model.get(), var_device.get(), var_compute.get()};
}

core::ProjectConfig ProjectState::project_config(const std::string& theme, const std::string& ui_language) {
  core::ProjectConfig config;
  config.engine = var_engine.get();
  config.model = var_model.get();
  config.device = var_device.get();
  config.compute = var_compute.get();
  config.language = var_language.get();
  config.timestamps = var_timestamps.get();
  config.formats.clear();
  for (const auto& [name, var] : format_variables())
    if (var->get()) config.formats.push_back(name);
  config.theme = theme;
  config.ui_language = ui_language;
  return config;
}

// ---- queue ----

bool ProjectState::is_queued(const std::string& absolute_path) const {
  return _queued_absolute_paths.count(absolute_path) != 0;
}

void ProjectState::append_entry(std::shared_ptr<QueueEntry> entry, std::string absolute_path, bool mark_dirty) {
  _queue_files.push_back(std::move(entry));
  _queued_absolute_paths.insert(std::move(absolute_path));
  emit queueChanged();
  if (mark_dirty) set_project_dirty(true);
}

std::shared_ptr<QueueEntry> ProjectState::remove_entry(const std::string& path, const std::string& absolute_path) {
  const auto found =
      std::find_if(_queue_files.begin(), _queue_files.end(), [&](const auto& entry) { return entry->path == path; });
  if (found == _queue_files.end()) return nullptr;
  std::shared_ptr<QueueEntry> removed = *found;
  _queued_absolute_paths.erase(absolute_path);
  _queue_files.erase(found);
  emit queueChanged();
  set_project_dirty(true);
  return removed;
}

ProjectState::QueueFiles ProjectState::clear_entries(bool mark_dirty) {
  QueueFiles removed;
  removed.swap(_queue_files);
  _queued_absolute_paths.clear();
  emit queueChanged();
  if (mark_dirty) set_project_dirty(true);
  return removed;
}

QueueEntry* ProjectState::entry_by_id(const std::string& entry_id) const {
  for (const auto& entry : _queue_files)
    if (entry->id && *entry->id == entry_id) return entry.get();
  return nullptr;
}

void ProjectState::entry_updated(const std::string& entry_id) { emit entryUpdated(QString::fromStdString(entry_id)); }

// ---- results ----

core::TranscriptionResult* ProjectState::find_result(const std::string& result_id) {
  const auto found = _results.find(result_id);
  return found == _results.end() ? nullptr : &found->second;
}

void ProjectState::store_result(const std::string& result_id, core::TranscriptionResult record, bool mark_dirty) {
  _results[result_id] = std::move(record);
  emit resultsChanged();
  if (mark_dirty) set_project_dirty(true);
}

bool ProjectState::erase_result(const std::string& result_id) {
  if (_results.erase(result_id) == 0) return false;
  emit resultsChanged();
  return true;
}

void ProjectState::replace_results(core::TranscriptionResultMap results) {
  _results = std::move(results);
  emit resultsChanged();
}

void ProjectState::set_result_display_map(std::map<std::string, std::string> map) {
  _result_display_map = std::move(map);
}

// ---- selection, project file, flags ----

void ProjectState::set_current_selected_key(std::optional<std::string> result_id) {
  if (_current_selected_key == result_id) return;
  _current_selected_key = std::move(result_id);
  emit selectionChanged();
}

void ProjectState::set_translating(const std::string& result_id, bool running) {
  const bool changed = running ? _translating.insert(result_id).second : _translating.erase(result_id) != 0;
  if (changed) emit translationsChanged();
}

void ProjectState::set_active_project_path(std::optional<std::string> path) {
  if (_active_project_path == path) return;
  _active_project_path = std::move(path);
  emit activeProjectChanged();
}

void ProjectState::set_processing(bool processing) {
  if (_is_processing == processing) return;
  _is_processing = processing;
  emit processingChanged(processing);
}

void ProjectState::set_editor_dirty(bool dirty) {
  if (_editor_is_dirty == dirty) return;
  _editor_is_dirty = dirty;
  emit editorDirtyChanged(dirty);
}

void ProjectState::set_project_dirty(bool dirty) {
  if (_project_dirty == dirty) return;
  _project_dirty = dirty;
  emit projectDirtyChanged(dirty);
}

void ProjectState::mark_editor_dirty() {
  if (!_current_selected_key) return;
  set_editor_dirty(true);
  set_project_dirty(true);
}

}  // namespace kelvaro_pro::ui
