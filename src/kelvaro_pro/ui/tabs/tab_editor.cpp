#include "kelvaro_pro/ui/tabs/tab_editor.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/editor_text_box.h"
#include "kelvaro_pro/ui/components/elided_combo_box.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/ui/components/tooltip.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/tabs/timed_line.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

QString tr_key(const char* key) { return QString::fromStdString(i18n.get(key)); }

// The format property that marks the "active_line" highlight among the text
// box's extra selections.
constexpr int kActiveLineProperty = QTextFormat::UserProperty + 17;

// White space as the word count sees it: every Unicode separator and the
// control characters that act as separators, the information separators
// U+001C..U+001F included.
bool is_white(char32_t c) {
  if (c >= 0x1C && c <= 0x1F) return true;
  if (c > 0xFFFF) return false;
  return QChar(static_cast<char16_t>(c)).isSpace();
}

// Line breaks other than "\n", "\r" and "\r\n".
bool is_other_line_break(char32_t c) {
  switch (c) {
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

QString toggle_sheet(const char* fill) {
  return QStringLiteral("QPushButton { background: %1; } QPushButton:hover { background: #4b5563; }")
      .arg(QLatin1String(fill));
}

QPushButton* make_button(QWidget* parent, const char* key, int width) {
  return new CaptionButton(tr_key(key), width, parent);
}

}  // namespace

// ===================================================================
// Construction
// ===================================================================

TabEditor::TabEditor(QWidget* parent, ProjectState* state) : QFrame(parent), _state(state) {
  setObjectName(QStringLiteral("TabEditor"));

  // 1: the media player, which reports the playing position every 200 ms
  media_player = new MediaPlayerWidget(this, [this](double seconds) { _on_player_time_update(seconds); });

  // 2-7: first row of the top bar
  lbl_sel = new QLabel(tr_key("select_file"), this);
  cb_editor_files = new ElidedComboBox(this);
  cb_editor_files->setFixedWidth(420);
  cb_editor_files->addItem(tr_key("no_file"));
  btn_toggle_timestamps = make_button(this, "toggle_timestamps_on", 160);
  btn_translate = make_button(this, "translate_btn", 160);
  // Not the theme's blue: its caption's globe is itself blue.
  btn_translate->setProperty("kpButton", "tonal");

  auto* first_row = new QHBoxLayout;
  first_row->setContentsMargins(0, 0, 0, 0);
  first_row->setSpacing(10);
  first_row->addSpacing(5);
  first_row->addWidget(lbl_sel);
  first_row->addWidget(cb_editor_files);
  first_row->addWidget(btn_toggle_timestamps);
  first_row->addWidget(btn_translate);
  first_row->addStretch(1);

  // 8-12: second row
  btn_copy = make_button(this, "copy_text", 130);
  btn_save = make_button(this, "save_edition", 130);
  btn_export = make_button(this, "export_as", 140);
  btn_open_folder = make_button(this, "open_output_folder", 190);
  btn_open_folder->setProperty("kpButton", "success");

  auto* second_row = new QHBoxLayout;
  second_row->setContentsMargins(0, 0, 0, 0);
  second_row->setSpacing(10);
  second_row->addSpacing(5);
  second_row->addWidget(btn_copy);
  second_row->addWidget(btn_save);
  second_row->addWidget(btn_export);
  second_row->addWidget(btn_open_folder);
  second_row->addStretch(1);

  // 13: the text box
  txt_editor = new QPlainTextEdit(this);
  txt_editor->setObjectName(QStringLiteral("EditorText"));
  QFont editor_font = txt_editor->font();
  editor_font.setPixelSize(12);
  txt_editor->setFont(editor_font);
  txt_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txt_editor->setWordWrapMode(QTextOption::WordWrap);
  txt_editor->setUndoRedoEnabled(true);

  // 14-15: statistics line
  lbl_stats = new QLabel(this);
  lbl_stats->setObjectName(QStringLiteral("EditorStats"));
  QFont stats_font = lbl_stats->font();
  stats_font.setPixelSize(11);
  lbl_stats->setFont(stats_font);
  lbl_stats->setProperty("kpRole", "secondary");
  auto* bottom_row = new QHBoxLayout;
  bottom_row->setContentsMargins(10, 2, 10, 2);
  bottom_row->addWidget(lbl_stats);
  bottom_row->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* player_holder = new QHBoxLayout;
  player_holder->setContentsMargins(5, 4, 5, 6);
  player_holder->addWidget(media_player);
  layout->addLayout(player_holder);
  auto* top_bar = new QVBoxLayout;
  top_bar->setContentsMargins(2, 0, 2, 6);
  top_bar->setSpacing(0);
  top_bar->addLayout(first_row);
  top_bar->addSpacing(4 + 2);
  top_bar->addLayout(second_row);
  layout->addLayout(top_bar);
  auto* text_holder = new QHBoxLayout;
  text_holder->setContentsMargins(5, 4, 5, 4);
  text_holder->addWidget(txt_editor);
  layout->addLayout(text_holder, 1);
  layout->addLayout(bottom_row);

  tt_toggle_timestamps = new CTkToolTip(btn_toggle_timestamps, tr_key("tt_toggle_timestamps"));

  connect(cb_editor_files, &QComboBox::textActivated, this, &TabEditor::resultChosen);
  connect(btn_toggle_timestamps, &QPushButton::clicked, this, &TabEditor::_on_toggle_timestamps);
  connect(btn_translate, &QPushButton::clicked, this, &TabEditor::_open_translation_dialog);
  connect(btn_copy, &QPushButton::clicked, this, &TabEditor::copyRequested);
  connect(btn_save, &QPushButton::clicked, this, &TabEditor::saveRequested);
  connect(btn_export, &QPushButton::clicked, this, &TabEditor::exportRequested);
  connect(btn_open_folder, &QPushButton::clicked, this, &TabEditor::_open_output_folder);
  // Every change of the characters is reported. The document's modified
  // flag is left alone: Qt merges typing into undo steps only while the
  // document stays modified.
  connect(txt_editor->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (removed != 0 || added != 0) _on_text_modified();
  });
  txt_editor->viewport()->installEventFilter(this);
  txt_editor->installEventFilter(this);

  // The button shows the setting whoever writes it: this button, the
  // settings tab's check box or a loaded project. The tab lives as long as
  // the window that owns the variable.
  _state->var_timestamps.add_watcher([this] { _update_timestamp_button(); });
  _update_timestamp_button();
  // One translation at a time for each result: Translate waits while the shown one's runs.
  connect(_state, &ProjectState::selectionChanged, this, &TabEditor::_update_translate_button);
  connect(_state, &ProjectState::translationsChanged, this, &TabEditor::_update_translate_button);
  txt_editor->document()->setModified(false);
  _update_editor_stats();
}

// ===================================================================
// Text
// ===================================================================

void TabEditor::set_editor_text(const std::string& text) {
  _programmatic_editor_change = true;
  try {
    QTextDocument* document = txt_editor->document();
    txt_editor->setPlainText(QString::fromStdString(text));
    document->clearUndoRedoStacks();
    document->setModified(false);
  } catch (...) {
    _programmatic_editor_change = false;
    throw;
  }
  _programmatic_editor_change = false;
  _update_editor_stats();
}

QString TabEditor::editor_qtext() const { return EditorTextBox(txt_editor).text(); }

std::string TabEditor::editor_text() const { return editor_qtext().toStdString(); }

void TabEditor::load_media(const std::string& path) {
  _last_loaded_media = path;
  media_player->load_file(QString::fromStdString(path));
}

void TabEditor::unload_media() {
  _last_loaded_media.clear();
  media_player->unload();
}

void TabEditor::_on_text_modified() {
  try {
    if (_programmatic_editor_change) return;
    _state->mark_editor_dirty();
    _update_editor_stats();
  } catch (...) {
    // Runs inside the text box's change notification, where a failure must not reach the
    // toolkit; the marks and counts are brought up to date by the next edit.
    config::log_ignored_exception("kelvaro_pro.ui.tabs.tab_editor", "Falha ao registrar a edição do texto");
  }
}

// ===================================================================
// Language
// ===================================================================

void TabEditor::update_i18n() {
  lbl_sel->setText(tr_key("select_file"));
  btn_translate->setText(tr_key("translate_btn"));
  btn_copy->setText(tr_key("copy_text"));
  btn_save->setText(tr_key("save_edition"));
  btn_export->setText(tr_key("export_as"));
  btn_open_folder->setText(tr_key("open_output_folder"));
  _update_timestamp_button();
  _update_editor_stats();
  media_player->update_i18n();
}

// ===================================================================
// Buttons
// ===================================================================

void TabEditor::_on_toggle_timestamps() { emit timestampsToggleRequested(); }

void TabEditor::_update_timestamp_button() {
  const bool shown = _state->var_timestamps.get();
  btn_toggle_timestamps->setText(tr_key(shown ? "toggle_timestamps_on" : "toggle_timestamps_off"));
  btn_toggle_timestamps->setStyleSheet(toggle_sheet(shown ? "#6b7280" : "#047857"));
}

void TabEditor::_open_translation_dialog() { emit translateRequested(); }

void TabEditor::_update_translate_button() {
  const auto& selected = _state->current_selected_key();
  btn_translate->setEnabled(!selected || !_state->is_translating(*selected));
}

std::string TabEditor::output_folder() const {
  fs::path folder;
  if (const auto& selected = _state->current_selected_key()) {
    const auto found = _state->results().find(*selected);
    if (found != _state->results().end() && found->second.original_path && !found->second.original_path->empty())
      folder = fs::path(*found->second.original_path).parent_path();
  }
  std::error_code ec;
  const fs::path base = fs::current_path(ec);
  fs::path absolute = folder.empty() ? base : (folder.is_absolute() ? folder : base / folder);
  absolute = absolute.lexically_normal();
  std::string text = absolute.string();
  // "/a/b/" -> "/a/b" (but keep the root itself)
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\') && fs::path(text).has_relative_path())
    text.pop_back();
  return text;
}

void TabEditor::_start_detached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  if (!process.startDetached(&pid)) throw std::runtime_error(process.errorString().toStdString());
}

void TabEditor::_open_output_folder() {
  try {
    const QString folder = QString::fromStdString(output_folder());
#if defined(Q_OS_WIN)
    const QString program = QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // The folder is one argument of its own: no shell ever reads it.
    if (launcher)
      launcher(program, {folder});
    else
      _start_detached(program, {folder});
  } catch (const std::exception& ex) {
    emit failed(QString::fromStdString(ex.what()));
  } catch (...) {
    config::log_exception(config::get_logger("kelvaro_pro.ui.tabs.tab_editor"), "Falha ao abrir a pasta",
                          std::current_exception());
    emit failed(QStringLiteral("?"));
  }
}

// ===================================================================
// Timed lines: click to seek, highlight during playback
// ===================================================================

int TabEditor::_parse_str_to_sec(const QString& value) { return timed_line::to_seconds(value); }

int TabEditor::_parse_str_to_sec(const std::string& value) { return _parse_str_to_sec(QString::fromStdString(value)); }

std::optional<int> TabEditor::_seek_time_of_line(const QString& line) { return timed_line::seek_time(line); }

std::optional<std::pair<int, int>> TabEditor::_time_range_of_line(const QString& line) {
  return timed_line::time_range(line);
}

namespace {

// Ctrl+Y, which the Edit menu shows beside Redo. Qt's text boxes redo with it only where it is
// the platform's redo key (Windows); elsewhere the box is taught it here.
bool is_extra_redo_key(const QEvent* event) {
  static const bool native = QKeySequence::keyBindings(QKeySequence::Redo).contains(QKeySequence(Qt::CTRL | Qt::Key_Y));
  if (native) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  return key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

}  // namespace

bool TabEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txt_editor && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      is_extra_redo_key(event)) {
    // The key is the box's (no window shortcut takes it); the change it makes is reported
    // like any other edit.
    event->accept();
    if (event->type() == QEvent::KeyPress && !txt_editor->isReadOnly()) txt_editor->redo();
    return true;
  }
  if (watched == txt_editor->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    _on_editor_click();
  return QFrame::eventFilter(watched, event);
}

namespace {

// The line of `text` (lines end at "\n") that holds offset `at`: its first
// offset and the offset just behind it.
std::pair<qsizetype, qsizetype> line_around(const QString& text, qsizetype at) {
  const qsizetype begin = at <= 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
  const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
  return {begin, end < 0 ? text.size() : end};
}

}  // namespace

void TabEditor::_on_editor_click() {
  // Lines as the text is read: a line separator typed with Shift+Enter
  // starts a line of its own inside the text box's block.
  const QString text = editor_qtext();
  const auto [begin, end] = line_around(text, txt_editor->textCursor().position());
  if (const auto start = timed_line::seek_time(QStringView(text).mid(begin, end - begin)))
    media_player->play_from(*start);
  _update_editor_stats();
}

void TabEditor::_on_player_time_update(double current_sec) {
  const QString text = editor_qtext();
  QList<QTextEdit::ExtraSelection> selections;
  std::optional<int> found_at;
  for (qsizetype begin = 0; begin <= text.size();) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
    if (end < 0) end = text.size();
    const auto range = timed_line::time_range(QStringView(text).mid(begin, end - begin));
    if (range && range->first <= current_sec && current_sec <= range->second) {
      QTextEdit::ExtraSelection active_line;
      active_line.cursor = QTextCursor(txt_editor->document());
      active_line.cursor.setPosition(static_cast<int>(begin));
      active_line.cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
      active_line.format.setBackground(QColor(QLatin1String(ACTIVE_LINE_BACKGROUND)));
      active_line.format.setForeground(QColor(QLatin1String(ACTIVE_LINE_FOREGROUND)));
      active_line.format.setProperty(kActiveLineProperty, true);
      selections.append(active_line);
      found_at = static_cast<int>(begin);
      break;
    }
    begin = end + 1;
  }
  txt_editor->setExtraSelections(selections);
  if (found_at) _scroll_into_view(*found_at);
}

void TabEditor::_scroll_into_view(int position) {
  QTextCursor at(txt_editor->document());
  at.setPosition(position);
  const QRect where = txt_editor->cursorRect(at);
  const int height = txt_editor->viewport()->height();
  if (where.top() >= 0 && where.bottom() <= height) return;
  // The scroll bar counts the laid-out lines of the text.
  const QTextBlock block = at.block();
  int line_in_block = 0;
  if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
    line_in_block = layout->lineForTextPosition(position - block.position()).lineNumber();
  txt_editor->verticalScrollBar()->setValue(block.firstLineNumber() + std::max(0, line_in_block));
}

std::optional<int> TabEditor::active_line_number() const {
  for (const QTextEdit::ExtraSelection& selection : txt_editor->extraSelections()) {
    if (!selection.format.property(kActiveLineProperty).toBool()) continue;
    const QString before = editor_qtext().left(selection.cursor.selectionStart());
    return static_cast<int>(before.count(QLatin1Char('\n'))) + 1;
  }
  return std::nullopt;
}

// ===================================================================
// Statistics
// ===================================================================

TabEditor::EditorStats TabEditor::_count_stats(const QString& text) {
  EditorStats stats;
  const QList<uint> points = text.toUcs4();
  stats.characters = static_cast<int>(points.size());
  bool in_word = false;
  int breaks = 0;
  bool ends_with_break = false;
  for (qsizetype i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (is_white(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++stats.words;
    }
    bool is_break = false;
    if (c == '\r') {
      is_break = true;
      if (i + 1 < points.size() && points[i + 1] == '\n') ++i;  // one break
    } else if (c == '\n' || is_other_line_break(c)) {
      is_break = true;
    }
    if (is_break) ++breaks;
    ends_with_break = is_break;
  }
  if (!points.isEmpty()) stats.lines = breaks + 1 - (ends_with_break ? 1 : 0);
  return stats;
}

QString TabEditor::_stats_text(const EditorStats& stats) {
  return tr_key("words") + QStringLiteral(": ") + QString::number(stats.words) + QStringLiteral(" | ") +
         tr_key("characters") + QStringLiteral(": ") + QString::number(stats.characters) + QStringLiteral(" | ") +
         tr_key("lines") + QStringLiteral(": ") + QString::number(stats.lines);
}

void TabEditor::_update_editor_stats() { lbl_stats->setText(_stats_text(_count_stats(editor_qtext()))); }

}  // namespace kelvaro_pro::ui
