#pragma once
// Results to show in the editor and typing into its text box, for the
// editor's tests.

#include <optional>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"

namespace editor_test {

inline kelvaro_pro::core::TranscriptionResult make_result(
    const std::string& id, const std::string& display_name,
    std::vector<kelvaro_pro::core::Segment> segments = {{0.0, 1.5, " hello"}},
    std::optional<std::string> original_path = std::nullopt) {
  kelvaro_pro::core::TranscriptionResult result;
  result.id = id;
  result.display_name = display_name;
  result.segments = std::move(segments);
  result.language = "en";
  result.original_path = std::move(original_path);
  return result;
}

// Types at the end of the editor's text, as the user would.
inline void type_text(kelvaro_pro::ui::KelvaroProApp& app, const QString& text) {
  QPlainTextEdit* box = app.tab_editor_view->txt_editor;
  box->moveCursor(QTextCursor::End);
  box->insertPlainText(text);
}

}  // namespace editor_test
