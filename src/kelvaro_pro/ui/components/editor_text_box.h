#pragma once
// Plain-text access to the editor's text box, whether it is a QPlainTextEdit or
// a QTextEdit. Positions are character offsets (UTF-16 units) from the start of
// the text; block breaks and line separators (U+2028, typed with Shift+Enter)
// count as one "\n".

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>
#include <utility>

class QPlainTextEdit;
class QTextDocument;
class QTextCursor;
class QTextEdit;
class QWidget;

namespace kelvaro_pro::ui {

class EditorTextBox {
 public:
  explicit EditorTextBox(QPlainTextEdit* box);
  explicit EditorTextBox(QTextEdit* box);

  // False once the text box has been deleted; every operation then does nothing.
  bool valid() const;

  // The whole text, blocks joined by "\n", line separators read as "\n",
  // without a final line end.
  QString text() const;
  // Start and end of the selection; nothing without a selection.
  std::optional<std::pair<int, int>> selection() const;
  // Selects [start, end) and nothing else, with the insertion cursor at `end`,
  // after scrolling `start` into view.
  void select(int start, int end);
  // Replaces [start, end) by `replacement` as one undo step.
  void replace_range(int start, int end, const QString& replacement);
  // Replaces each given range [start, end), all as one undo step. The ranges
  // are in increasing order and do not overlap.
  void replace_ranges(const std::vector<std::pair<int, int>>& ranges, const QString& replacement);

 private:
  QTextDocument* document() const;
  QTextCursor cursor() const;
  void set_cursor(const QTextCursor& cursor);
  void ensure_cursor_visible();

  QPointer<QPlainTextEdit> _plain;
  QPointer<QTextEdit> _rich;
};

}  // namespace kelvaro_pro::ui
