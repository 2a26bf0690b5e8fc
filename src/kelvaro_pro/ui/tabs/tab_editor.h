#pragma once
// The editor view: the media player on top, the chooser of finished results
// with the timestamp and translate buttons, the copy / save / export /
// open-folder buttons, the text box that shows the chosen result and a
// statistics line under it.
//
// The tab links text and media both ways: releasing the left mouse button on
// a line that carries a "[MM:SS - MM:SS]" range plays the media from that
// line's start, and while the media plays the line whose range covers the
// current moment is highlighted ("active_line") and kept in view.
//
// Which result is shown, and with what text, is the main window's business:
// the tab reports user edits to the project state (mark_editor_dirty) and asks
// for the commands of its buttons with its signals.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QFrame>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kelvaro_pro::ui {

class CTkToolTip;
class MediaPlayerWidget;
class ProjectState;

class TabEditor : public QFrame {
  Q_OBJECT
 public:
  // Starts a program detached with its arguments (no shell); throws
  // std::runtime_error with a readable message when it cannot be started.
  using Launcher = std::function<void(const QString& program, const QStringList& arguments)>;

  // Word, character and line counts of a text.
  struct EditorStats {
    int words = 0;
    int characters = 0;
    int lines = 0;
    bool operator==(const EditorStats&) const = default;
  };

  static constexpr const char* ACTIVE_LINE_BACKGROUND = "#fef08a";
  static constexpr const char* ACTIVE_LINE_FOREGROUND = "#000000";

  TabEditor(QWidget* parent, ProjectState* state);

  // Replaces the whole text, resets the undo history and clears the
  // modified flag; never counts as a user edit.
  void set_editor_text(const std::string& text);
  // The whole text as shown, without the text box's own final line end;
  // every character kept (no-break spaces stay).
  std::string editor_text() const;
  QString editor_qtext() const;
  // Hands a media file to the player.
  void load_media(const std::string& path);
  // Empties the player (the project it played for is gone).
  void unload_media();
  const std::string& last_loaded_media() const { return _last_loaded_media; }

  void update_i18n();

  // ---- commands and reactions ----
  void _on_toggle_timestamps();
  void _update_timestamp_button();
  void _open_translation_dialog();
  // Translate is disabled while a translation of the selected result runs.
  void _update_translate_button();
  void _open_output_folder();
  // The folder _open_output_folder opens: that of the selected result's
  // media file, else the working directory; absolute.
  std::string output_folder() const;
  void _on_editor_click();
  // A change of the text: a user edit unless set_editor_text is at work.
  void _on_text_modified();
  void _on_player_time_update(double current_sec);
  void _update_editor_stats();

  // The highlighted line (1-based, lines of the text as it is read), if any.
  std::optional<int> active_line_number() const;

  // ---- text rules (no widget needed) ----
  // "MM:SS" or "HH:MM:SS" (surrounding blanks ignored) as whole seconds;
  // fields are not range-checked ("00:75" gives 75).
  static int _parse_str_to_sec(const QString& value);
  static int _parse_str_to_sec(const std::string& value);
  // The start of the first "[time -" in a line, in seconds.
  static std::optional<int> _seek_time_of_line(const QString& line);
  // The first complete "[time - time]" range in a line, in seconds.
  static std::optional<std::pair<int, int>> _time_range_of_line(const QString& line);
  static EditorStats _count_stats(const QString& text);
  // "Words: 3 | Characters: 17 | Lines/Paragraphs: 2" in the current language.
  static QString _stats_text(const EditorStats& stats);

  bool _programmatic_editor_change = false;
  // Opens folders; tests put a recorder in.
  Launcher launcher;

  MediaPlayerWidget* media_player = nullptr;
  QLabel* lbl_sel = nullptr;
  QComboBox* cb_editor_files = nullptr;
  QPushButton* btn_toggle_timestamps = nullptr;
  QPushButton* btn_translate = nullptr;
  QPushButton* btn_copy = nullptr;
  QPushButton* btn_save = nullptr;
  QPushButton* btn_export = nullptr;
  QPushButton* btn_open_folder = nullptr;
  QPlainTextEdit* txt_editor = nullptr;
  QLabel* lbl_stats = nullptr;
  CTkToolTip* tt_toggle_timestamps = nullptr;

 signals:
  // The user chose a result in the chooser (its label).
  void resultChosen(const QString& label);
  void timestampsToggleRequested();
  void translateRequested();
  void copyRequested();
  void saveRequested();
  void exportRequested();
  // A command of the tab itself failed; the message is for an error box.
  void failed(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ProjectState* _state = nullptr;
  static void _start_detached(const QString& program, const QStringList& arguments);
  // Scrolls so that the line holding a position is visible.
  void _scroll_into_view(int position);

  std::string _last_loaded_media;
};

}  // namespace kelvaro_pro::ui
