// Results in the editor: the chooser of result names, choosing a result,
// turning segments into editor text, the timestamp switch, copying, saving
// the edited text beside the media file and exporting the editor's text.

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/main_window_support.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

using main_window_support::logger;

using main_window_support::qtext;

std::string trim(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

using main_window_support::message_of;

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void KelvaroProApp::refresh_editor_file_choices(const std::optional<std::string>& show_id) {
  std::map<std::string, std::string> display_map;
  std::vector<std::string> labels;
  for (const auto& [id, result] : _state->results()) {
    std::string label = result.display_name;
    if (label.empty()) {
      const std::string source = result.original_path && !result.original_path->empty() ? *result.original_path : id;
      label = fs::path(source).filename().string();
    }
    if (display_map.count(label)) label += " [" + id.substr(0, 8) + "]";
    display_map[label] = id;
    labels.push_back(label);
  }
  _state->set_result_display_map(display_map);
  if (labels.empty()) labels.push_back(i18n.get("no_file"));

  QComboBox* chooser = tab_editor_view->cb_editor_files;
  const QSignalBlocker block(chooser);
  // What the chooser shows stays as it was unless a result is to be shown;
  // a text that is no longer a choice stays visible as the placeholder.
  const QString shown = chooser->currentIndex() >= 0 ? chooser->currentText() : chooser->placeholderText();
  chooser->clear();
  for (const auto& label : labels) chooser->addItem(qtext(label));
  QString to_show = shown;
  if (show_id && _state->has_result(*show_id)) {
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (display_map[labels[i]] == *show_id) {
        to_show = qtext(labels[i]);
        break;
      }
  }
  const int index = chooser->findText(to_show);
  if (index >= 0) {
    chooser->setCurrentIndex(index);
  } else {
    chooser->setPlaceholderText(to_show);
    chooser->setCurrentIndex(-1);
  }
}

void KelvaroProApp::select_result(const std::string& result_id) {
  refresh_editor_file_choices(result_id);
  on_select_editor_file(result_id);
}

void KelvaroProApp::on_select_editor_file(const std::string& label_or_id) {
  std::string id = label_or_id;
  if (auto mapped = _state->result_display_map().find(label_or_id); mapped != _state->result_display_map().end())
    id = mapped->second;
  const core::TranscriptionResult* found = _state->find_result(id);
  if (!found) return;
  // The text is made before anything changes: a result that cannot be
  // shown leaves the editor and the selection as they were.
  const std::string text = _result_text(*found, _state->var_timestamps.get());
  _show_result(id, text);
}

void KelvaroProApp::_show_result(const std::string& result_id, const std::string& text) {
  const auto& selected = _state->current_selected_key();
  if (!selected || *selected != result_id) _sync_current_editor_state();
  _state->set_current_selected_key(result_id);
  tab_editor_view->set_editor_text(text);
  _state->set_editor_dirty(false);
  const core::TranscriptionResult& result = *_state->find_result(result_id);
  bool loaded = false;
  if (result.original_path && !result.original_path->empty()) {
    std::error_code ec;
    if (fs::exists(fs::path(*result.original_path), ec)) {
      try {
        tab_editor_view->load_media(*result.original_path);
        loaded = true;
      } catch (...) {
        config::log_exception(logger(), "Falha ao carregar a mídia do resultado", std::current_exception());
      }
    }
  }
  // Without media of its own, nothing of another result plays under this text (a click on one of
  // its timed lines would play the other file there).
  if (!loaded) tab_editor_view->unload_media();
}

std::string KelvaroProApp::_result_text(const core::TranscriptionResult& result, bool include_timestamps) {
  if (result.edited_text) return *result.edited_text;
  return _format_segments(result.segments, include_timestamps);
}

std::string KelvaroProApp::_format_segments(const std::vector<core::Segment>& segments, bool include_timestamps) {
  std::string text;
  bool first = true;
  for (const core::Segment& segment : segments) {
    if (!first) text += include_timestamps ? "\n" : "\n\n";
    first = false;
    const std::string body = trim(segment.text);
    if (include_timestamps)
      text += "[" + core::format_timestamp(segment.start) + " - " + core::format_timestamp(segment.end) + "] " + body;
    else
      text += body;
  }
  return text;
}

bool KelvaroProApp::toggle_editor_timestamps() {
  const bool show = !_state->var_timestamps.get();
  core::TranscriptionResult* result = nullptr;
  if (_state->current_selected_key()) result = _state->find_result(*_state->current_selected_key());
  // The new text is made first: segments that cannot be shown change nothing.
  std::optional<std::string> new_text;
  if (result) new_text = _format_segments(result->segments, show);
  if (result && (_state->editor_is_dirty() || result->edited_text)) {
    if (!_dialogs->ask_yes_no(i18n.get("confirm_title"), i18n.get("timestamps_discard_edit"))) return false;
    result->edited_text.reset();
    _state->set_editor_dirty(false);
  }
  _state->var_timestamps.set(show);
  if (new_text) tab_editor_view->set_editor_text(*new_text);
  _state->set_project_dirty(true);
  return true;
}

void KelvaroProApp::copy_editor_text() {
  const QString text = tab_editor_view->editor_qtext();
  if (text.isEmpty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
  _dialogs->show_info(i18n.get("success"), i18n.get("copied_success"));
}

void KelvaroProApp::save_edited_file() {
  if (!_state->current_selected_key()) return;
  const core::TranscriptionResult* found = _state->find_result(*_state->current_selected_key());
  if (!found) return;
  _state->set_editor_dirty(true);
  _sync_current_editor_state();
  const core::TranscriptionResult& result = *found;

  fs::path base("transcricao");
  if (result.original_path && !result.original_path->empty()) {
    base = fs::path(*result.original_path);
    base.replace_extension();
  }
  fs::path destination = base;
  destination += "_editado.txt";
  try {
    const fs::path written = core::export_single_txt(result.edited_text.value_or(std::string()), destination, false);
    _dialogs->show_info(i18n.get("success"), i18n.get("saved_success") + "\n" + written.string());
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    config::log_exception(logger(), "Erro ao salvar o texto editado", failure);
    _dialogs->show_error(i18n.get("error"), message_of(failure));
  }
}

void KelvaroProApp::export_custom_dialog() {
  const std::string text = tab_editor_view->editor_text();
  if (text.empty()) return;
  std::vector<FileFilter> filters{{i18n.get("text_file"), "*.txt"}};
  if (core::HAS_DOCX()) filters.emplace_back(i18n.get("word_file"), "*.docx");
  if (core::HAS_PDF_ENGINE()) filters.emplace_back(i18n.get("pdf_file"), "*.pdf");
  const auto chosen = _dialogs->save_file(i18n.get("export_as"), filters, "txt", "");
  if (!chosen || chosen->empty()) return;

  const std::string extension = lower_ascii(fs::path(*chosen).extension().string());
  try {
    fs::path written;
    if (extension == ".docx")
      written = core::export_single_docx(text, *chosen, true);
    else if (extension == ".pdf")
      written = core::export_single_pdf(text, *chosen, true);
    else
      written = core::export_single_txt(text, *chosen, true);
    _dialogs->show_info(i18n.get("success"), i18n.get("saved_success") + "\n" + written.string());
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    config::log_exception(logger(), "Erro na exportação manual", failure);
    _dialogs->show_error(i18n.get("error"), message_of(failure));
  }
}

}  // namespace kelvaro_pro::ui
