#include "kelvaro_pro/ui/components/editor_text_box.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace kelvaro_pro::ui {

EditorTextBox::EditorTextBox(QPlainTextEdit* box) : _plain(box) {}

EditorTextBox::EditorTextBox(QTextEdit* box) : _rich(box) {}

bool EditorTextBox::valid() const { return !_plain.isNull() || !_rich.isNull(); }

QTextDocument* EditorTextBox::document() const {
  if (_plain) return _plain->document();
  if (_rich) return _rich->document();
  return nullptr;
}

QTextCursor EditorTextBox::cursor() const {
  if (_plain) return _plain->textCursor();
  if (_rich) return _rich->textCursor();
  return {};
}

void EditorTextBox::set_cursor(const QTextCursor& cursor) {
  if (_plain) _plain->setTextCursor(cursor);
  if (_rich) _rich->setTextCursor(cursor);
}

void EditorTextBox::ensure_cursor_visible() {
  if (_plain) _plain->ensureCursorVisible();
  if (_rich) _rich->ensureCursorVisible();
}

QString EditorTextBox::text() const {
  const QTextDocument* doc = document();
  if (doc == nullptr) return {};
  // toRawText keeps every character (toPlainText would turn no-break spaces
  // into blanks) so that offsets match the document's positions one to one.
  // Shift+Enter puts a line separator (U+2028) inside a block: a line end
  // like any other for whoever reads the text.
  QString raw = doc->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return raw;
}

std::optional<std::pair<int, int>> EditorTextBox::selection() const {
  if (!valid()) return std::nullopt;
  const QTextCursor c = cursor();
  if (!c.hasSelection()) return std::nullopt;
  return std::make_pair(c.selectionStart(), c.selectionEnd());
}

void EditorTextBox::select(int start, int end) {
  QTextDocument* doc = document();
  if (doc == nullptr) return;
  QTextCursor at_start(doc);
  at_start.setPosition(start);
  set_cursor(at_start);
  ensure_cursor_visible();
  QTextCursor selection(doc);
  selection.setPosition(start);
  selection.setPosition(end, QTextCursor::KeepAnchor);
  set_cursor(selection);
}

void EditorTextBox::replace_range(int start, int end, const QString& replacement) {
  replace_ranges({{start, end}}, replacement);
}

void EditorTextBox::replace_ranges(const std::vector<std::pair<int, int>>& ranges, const QString& replacement) {
  QTextDocument* doc = document();
  if (doc == nullptr || ranges.empty()) return;
  QTextCursor edit(doc);
  edit.beginEditBlock();
  // From the back, so that the earlier offsets stay valid.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    edit.setPosition(it->first);
    edit.setPosition(it->second, QTextCursor::KeepAnchor);
    edit.insertText(replacement);
  }
  edit.endEditBlock();
}

}  // namespace kelvaro_pro::ui
