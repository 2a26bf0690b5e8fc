// Project commands of the main window: New, Close, Open (and how a loaded
// project replaces the running state), Save and Save As.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include <QComboBox>
#include <QSignalBlocker>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/project_manager.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/main_window_support.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/theme/appearance.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

using main_window_support::logger;

using main_window_support::qtext;

using main_window_support::message_of;

// Never returns, which lets config_flag end on a call to it without a return value. The exception
// ends up in open_project_dialog, which shows it in an error box.
[[noreturn]] void bad_config_field(const std::string& name) {
  throw std::invalid_argument("Campo '" + name + "' inválido na configuração do projeto.");
}

std::string config_text(const json& value, const std::string& name) {
  if (!value.is_string()) bad_config_field(name);
  return value.get<std::string>();
}

// Accepts a boolean or an integer, where 0 is false and any other number is true. A fraction such
// as 1.0 or a text such as "true" is refused.
bool config_flag(const json& value, const std::string& name) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<long long>() != 0;
  bad_config_field(name);
}

// The guard stays raised for exactly the lifetime of this object.
class InitializingGuard {
 public:
  explicit InitializingGuard(bool& flag) : _flag(flag) { _flag = true; }
  // Runs on exceptions too, so a failure halfway cannot leave the flag raised. It always lowers
  // the flag rather than restoring an earlier value, so guards on the same flag must not be
  // nested.
  ~InitializingGuard() { _flag = false; }
  InitializingGuard(const InitializingGuard&) = delete;
  InitializingGuard& operator=(const InitializingGuard&) = delete;

 private:
  bool& _flag;
};

}  // namespace

// With the suffix "talk.vpro" the title is the translated application name followed by " -
// talk.vpro"; without one it is the name alone.
void KelvaroProApp::_set_project_title(const std::optional<std::string>& suffix) {
  std::string title = i18n.get("app_title");
  if (suffix) title += " - " + *suffix;
  setWindowTitle(qtext(title));
}

// ===================================================================
// New, Close
// ===================================================================

void KelvaroProApp::new_project() {
  if (_state->is_processing()) return;
  if (!_confirm_discard_changes()) return;
  clear_queue(false);
  _state->replace_results({});
  _state->set_active_project_path(std::nullopt);
  _state->set_current_selected_key(std::nullopt);
  _state->set_result_display_map({});
  _state->set_editor_dirty(false);
  _state->set_project_dirty(false);
  tab_editor_view->set_editor_text("");
  // The player lets go of the closed project's media: nothing of it plays on.
  tab_editor_view->unload_media();
  {
    QComboBox* chooser = tab_editor_view->cb_editor_files;
    const QSignalBlocker block(chooser);
    chooser->clear();
    chooser->addItem(qtext(i18n.get("no_file")));
    chooser->setCurrentIndex(0);
  }
  _set_project_title(i18n.get("new_project"));
}

void KelvaroProApp::close_project() { new_project(); }

// ===================================================================
// Open
// ===================================================================

void KelvaroProApp::open_project_dialog() {
  if (_state->is_processing()) return;
  // Asked before the chooser opens. Agreeing discards nothing yet: the running state is replaced
  // only once the chosen project has been read and accepted.
  if (!_confirm_discard_changes()) return;
  const auto chosen = _dialogs->open_file(i18n.get("open_project_title"),
                                          {{i18n.get("project_file"), "*.vpro"}, {i18n.get("all_files"), "*.*"}});
  if (!chosen || chosen->empty()) return;
  try {
    const json project = core::ProjectManager::load_project(*chosen);
    _apply_loaded_project(project, *chosen);
  } catch (...) {
    // Held as a pointer so that one handler can log and describe a failure of any type, whether
    // from reading the file or from a refused field.
    const std::exception_ptr failure = std::current_exception();
    config::log_exception(logger(), "Erro ao abrir projeto", failure);
    _dialogs->show_error(i18n.get("error"), i18n.get("project_open_error") + "\n" + message_of(failure, *chosen));
    return;
  }
  // Applying may have switched the language: this box speaks the project's.
  _dialogs->show_info(i18n.get("success"), i18n.get("project_loaded") + "\n" + *chosen);
}

void KelvaroProApp::_apply_loaded_project(const json& project, const std::string& path) {
  // Everything that can be refused is read first, so that a project the
  // window cannot take leaves the running state (and the project file it
  // belongs to) exactly as it was.
  core::TranscriptionResultMap results;
  if (const auto stored = project.find("results"); stored != project.end() && stored->is_object()) {
    for (const auto& [key, record] : stored->items()) {
      if (!record.is_object()) continue;
      core::TranscriptionResult result = core::TranscriptionResult::from_json(record, key);
      if (result.display_name.empty()) result.display_name = key;
      const std::string id = result.id;
      results[id] = std::move(result);  // a repeated id keeps the earlier place
    }
  }
  json settings = json::object();
  if (const auto stored = project.find("config"); stored != project.end() && stored->is_object()) settings = *stored;
  const std::pair<const char*, TextVar*> text_settings[] = {{"engine", &_state->var_engine},
                                                            {"model", &_state->var_model},
                                                            {"device", &_state->var_device},
                                                            {"compute", &_state->var_compute},
                                                            {"language", &_state->var_language}};
  std::vector<std::pair<TextVar*, std::string>> text_values;
  for (const auto& [name, var] : text_settings)
    if (const auto value = settings.find(name); value != settings.end())
      text_values.emplace_back(var, config_text(*value, name));
  std::optional<bool> timestamps;
  if (const auto value = settings.find("timestamps"); value != settings.end())
    timestamps = config_flag(*value, "timestamps");
  std::optional<std::vector<std::string>> listed_formats;
  if (const auto stored = settings.find("formats"); stored != settings.end()) {
    if (!stored->is_array()) bad_config_field("formats");
    listed_formats.emplace();
    for (const json& item : *stored)
      if (item.is_string()) listed_formats->push_back(item.get<std::string>());
  }
  std::string theme;
  if (const auto stored = settings.find("theme"); stored != settings.end()) theme = config_text(*stored, "theme");
  std::string ui_language;
  if (const auto stored = settings.find("ui_language"); stored != settings.end())
    ui_language = config_text(*stored, "ui_language");
  std::vector<core::SavedQueueEntry> entries;
  if (const auto stored = project.find("queue"); stored != project.end() && stored->is_array())
    for (const json& item : *stored) entries.push_back(core::SavedQueueEntry::from_json(item));
  // The first result's text, with the timestamp setting the project brings:
  // the last thing that could be refused.
  std::optional<std::pair<std::string, std::string>> first_shown;
  if (!results.empty())
    first_shown.emplace(results.begin()->first,
                        _result_text(results.begin()->second, timestamps.value_or(_state->var_timestamps.get())));

  // From here on nothing is refused: the window takes the project whole.
  // 1-2
  const std::vector<std::string> previous_signature = _last_model_config;
  clear_queue(false);
  _state->set_current_selected_key(std::nullopt);
  _state->set_editor_dirty(false);
  // The previous project's media stops; the first result's comes in below.
  tab_editor_view->unload_media();

  // 3
  _state->replace_results(std::move(results));

  {
    // 4: settings writes below neither mark the project nor empty the cache
    InitializingGuard guard(_initializing);

    // 5: engine, model, device, compute, language, then timestamps
    for (const auto& [var, value] : text_values) var->set(value);
    if (timestamps) _state->var_timestamps.set(*timestamps);

    // 6: format ticks, only when the project lists formats
    if (listed_formats) {
      for (const auto& [name, var] : _format_variables()) {
        bool tick = std::find(listed_formats->begin(), listed_formats->end(), name) != listed_formats->end();
        if (name == "docx" && !core::HAS_DOCX()) tick = false;
        if (name == "pdf" && !core::HAS_PDF_ENGINE()) tick = false;
        var->set(tick);
      }
    }

    // 7: appearance
    if (!theme.empty()) {
      Appearance::set_appearance_mode(theme);
      tab_config_view->show_theme_choice(theme);
    }

    // 8: interface language; the language listener relabels the window
    if (!ui_language.empty()) {
      i18n.set_language(ui_language);
      const QSignalBlocker block(tab_config_view->cb_ui_lang);
      tab_config_view->cb_ui_lang->setCurrentText(qtext(TabConfig::language_name(ui_language)));
    }

    // 9: a different model set-up frees the loaded models
    std::vector<std::string> signature = _model_config_signature();
    const bool model_changed = signature != previous_signature;
    _last_model_config = std::move(signature);
    if (model_changed && _backend.clear_cache) _backend.clear_cache();
  }  // 10: guard lowered

  // 11: the queue; a path already queued is skipped
  for (const core::SavedQueueEntry& entry : entries) add_file_to_queue(entry.path, entry, false);

  // 12-14
  _state->set_active_project_path(path);
  _state->set_project_dirty(false);
  refresh_editor_file_choices();
  if (first_shown) {
    refresh_editor_file_choices(first_shown->first);
    _show_result(first_shown->first, first_shown->second);
  } else {
    tab_editor_view->set_editor_text("");
    QComboBox* chooser = tab_editor_view->cb_editor_files;
    const QSignalBlocker block(chooser);
    chooser->setCurrentIndex(0);  // the lone "no file" choice, not an old name
  }

  // 15
  _set_project_title(fs::path(path).filename().string());
}

// ===================================================================
// Save, Save As
// ===================================================================

void KelvaroProApp::save_project() {
  // A project that has never been saved or opened has no path yet, so Save becomes Save As.
  if (_state->active_project_path())
    _do_save_project(*_state->active_project_path());
  else
    save_project_as_dialog();
}

void KelvaroProApp::save_project_as_dialog() {
  const auto chosen =
      _dialogs->save_file(i18n.get("save_project_title"), {{i18n.get("project_file"), "*.vpro"}}, "vpro", "");
  // A cancelled chooser leaves the path, the title and the change flag as they were.
  if (!chosen || chosen->empty()) return;
  _do_save_project(*chosen);
}

void KelvaroProApp::_do_save_project(const std::string& path) {
  // Brings the editor's pending text into the state first, because the save below reads the
  // results from there and not from the text box.
  _sync_current_editor_state();
  try {
    const std::string written =
        core::ProjectManager::save_project(path, _state->queue_files(), _project_config(), _state->results());
    // Takes the path that save_project returns, not the one asked for, so the next Save and the
    // title follow the file actually written. When saving throws, these lines are skipped: the
    // earlier path stays and the project still counts as changed.
    _state->set_active_project_path(written);
    _state->set_project_dirty(false);
    _set_project_title(fs::path(written).filename().string());
    _dialogs->show_info(i18n.get("success"), i18n.get("project_saved") + "\n" + written);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    config::log_exception(logger(), "Erro ao salvar projeto", failure);
    _dialogs->show_error(i18n.get("error"), i18n.get("project_save_error") + "\n" + message_of(failure, path));
  }
}

}  // namespace kelvaro_pro::ui
