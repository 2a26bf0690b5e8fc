// The editor tab: timed lines (click to seek, highlight during playback),
// statistics, the text box's edit reporting, the output folder, the
// translate button and the tab's texts in the interface language. The main
// window's operations behind the tab are in test_editor_results.cpp.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "editor_fixture.h"
#include "window_fixture.h"
#include "working_directory.h"

using namespace kelvaro_pro;
using editor_test::make_result;
using editor_test::type_text;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
using kp_test::WorkingDirectory;
using ui::KelvaroProApp;
using ui::TabEditor;
namespace fs = std::filesystem;

// Lets QVariant carry the optional, which the test tables need: addColumn and QFETCH store each
// cell as a QVariant. The declaration has to stand before their first use.
Q_DECLARE_METATYPE(std::optional<int>)
using OptRange = std::optional<std::pair<int, int>>;
// The alias is needed because the macro would take the comma inside std::pair<int, int> as a
// separator between two arguments.
Q_DECLARE_METATYPE(OptRange)

namespace {

// Shows the window at its usual size on the editor tab; false when it never appears.
bool show_on_the_editor_tab(WindowUnderTest& w) {
  // Fixed so that scrolling and click positions do not depend on a default size.
  w->resize(1040, 760);
  w->show();
  w->tabview->setCurrentIndex(1);
  // Widgets have their final layout only once the window is exposed, so tests that use cursor
  // rectangles or mouse positions must stop when this is false.
  return QTest::qWaitForWindowExposed(w.window);
}

}  // namespace

// Slots share nothing but the interface language, which is global and is reset before each of
// them. Most build a window of their own; the pure text functions are static and are tested
// without one.
class EditorTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { i18n.set_language("en"); }

  // ---------------------------------------------------------------- timed lines
  void timed_line_patterns_data() {
    // Each line goes through two functions with different demands. Seeking needs only a valid
    // start time, while the range for highlighting also needs the end time and the closing
    // bracket, so a row may have the first without the second.
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<int>>("seek");
    QTest::addColumn<OptRange>("range");
    const std::optional<int> none;
    const OptRange no_range;
    QTest::newRow("short times") << "[00:05 - 00:09] text" << std::optional<int>(5) << OptRange({5, 9});
    // Three fields are hours, minutes and seconds: 1 * 3600 + 0 * 60 + 5 = 3605.
    QTest::newRow("hours") << "[01:00:05 - 01:00:09] text" << std::optional<int>(3605) << OptRange({3605, 3609});
    // Start and end are read independently, so one may have hours and the other not: 59 * 60 + 59
    // = 3599 and 1 * 3600 = 3600.
    QTest::newRow("mixed") << "[59:59 - 01:00:00] text" << std::optional<int>(3599) << OptRange({3599, 3600});
    QTest::newRow("no blanks") << "[00:05-00:09] text" << std::optional<int>(5) << OptRange({5, 9});
    QTest::newRow("wide blanks") << "[00:05 \t-   00:09] text" << std::optional<int>(5) << OptRange({5, 9});
    QTest::newRow("inside the line") << "Note [00:10 - 00:12] text" << std::optional<int>(10) << OptRange({10, 12});
    QTest::newRow("start only") << "[00:05 - " << std::optional<int>(5) << no_range;
    QTest::newRow("no closing bracket") << "[00:05 - 00:09 text" << std::optional<int>(5) << no_range;
    // Seconds above 59 are simply added up: 00:75 gives 75, and 01:20 gives 60 + 20 = 80.
    QTest::newRow("fields not range-checked") << "[00:75 - 01:20] x" << std::optional<int>(75) << OptRange({75, 80});
    // Blanks are accepted around the dash but not between the bracket and the start time.
    QTest::newRow("blank after bracket") << "[ 00:05 - 00:09] text" << none << no_range;
    QTest::newRow("single digits") << "[0:05 - 0:09] text" << none << no_range;
    QTest::newRow("three-digit hours") << "[100:00:05 - 100:00:09] text" << none << no_range;
    QTest::newRow("paragraph") << "Hello there" << none << no_range;
    // A bracket that does not open a time is passed over and the search goes on to the next one.
    QTest::newRow("second bracket wins when first is not a time")
        << "[x] [00:03 - 00:04] y" << std::optional<int>(3) << OptRange({3, 4});
    // The third field has one digit, which spoils the whole start time. It must not be read as
    // 00:05 with the rest ignored.
    QTest::newRow("start time left short") << "[00:05:0 - 00:09] x" << none << no_range;
    // Here only the end time is spoilt, so the start still seeks but there is no range to
    // highlight.
    QTest::newRow("end time left short") << "[00:05 - 00:09:1] x" << std::optional<int>(5) << no_range;
    // Digits of other scripts count by their value: these are 01:02 and 01:03, so 62 and 63
    // seconds.
    QTest::newRow("other digits") << QString::fromUtf8("[٠١:٠٢ - ٠١:٠٣] x") << std::optional<int>(62)
                                  << OptRange({62, 63});
    // lines of any length are read in one pass, without running out of stack
    QTest::newRow("100,000 characters after the range")
        << "[00:01 - 00:02] " + QString(100000, u'a') << std::optional<int>(1) << OptRange({1, 2});
    QTest::newRow("100,000 blanks inside the range")
        << "[00:01 -" + QString(100000, u' ') + "00:02]" << std::optional<int>(1) << OptRange({1, 2});
    // All brackets but the last fail as a start, which puts the only valid one at the far end of
    // the line.
    QTest::newRow("100,000 opening brackets")
        << QString(100000, u'[') + "00:07 - 00:08]" << std::optional<int>(7) << OptRange({7, 8});
  }
  void timed_line_patterns() {
    QFETCH(QString, line);
    QFETCH(std::optional<int>, seek);
    QFETCH(OptRange, range);
    QCOMPARE(TabEditor::_seek_time_of_line(line), seek);
    QCOMPARE(TabEditor::_time_range_of_line(line), range);
  }

  // Covers both overloads. Blanks around the time are dropped, and fields are weighted without a
  // range check: 12 * 60 + 34 = 754, and 99 * 3600 + 59 * 60 + 59 = 359999.
  void parse_str_to_sec_cases() {
    QCOMPARE(TabEditor::_parse_str_to_sec(std::string("12:34")), 754);
    QCOMPARE(TabEditor::_parse_str_to_sec(std::string(" 01:02:03 ")), 3723);
    QCOMPARE(TabEditor::_parse_str_to_sec(std::string("00:75")), 75);
    QCOMPARE(TabEditor::_parse_str_to_sec(QStringLiteral("99:59:59")), 359999);
  }

  // Feeds playback times straight to the handler, so no media is needed. Line numbers start at 1
  // and count untimed lines too, which puts the "Note" line at 4 and the last one at 6.
  void highlight_follows_playback() {
    WindowUnderTest w;
    TabEditor* tab = w->tab_editor_view;
    tab->set_editor_text(
        "[00:00 - 00:05] first\n[00:05 - 00:09] second\nplain line\n"
        "Note [00:10 - 00:12] third\n[00:20 - \n[59:59 - 01:00:00] last");
    struct Case {
      double at;
      std::optional<int> line;
    };
    const Case cases[] = {{0.0, 1},
                          {5.0, 1},
                          {5.2, 2},
                          {9.0, 2},
                          {9.5, std::nullopt},
                          {10.0, 4},
                          {12.0, 4},
                          {20.5, std::nullopt},
                          {3599.4, 6},
                          {3600.0, 6},
                          {3600.5, std::nullopt}};
    for (const Case& c : cases) {
      tab->_on_player_time_update(c.at);
      QVERIFY2(tab->active_line_number() == c.line, qPrintable(QString::number(c.at)));
    }
    // the tag covers the line from its first to its last character, in its colours
    tab->_on_player_time_update(6.0);
    // Extra selections are painted over the text without changing the document, so highlighting
    // leaves no undo step and is not an edit.
    const auto selections = tab->txt_editor->extraSelections();
    QCOMPARE(selections.size(), 1);
    QCOMPARE(selections[0].cursor.selectedText(), QString("[00:05 - 00:09] second"));
    QCOMPARE(selections[0].format.background().color(), QColor("#fef08a"));
    QCOMPARE(selections[0].format.foreground().color(), QColor("#000000"));
    // paragraphs carry no times: nothing is highlighted
    tab->set_editor_text(KelvaroProApp::_format_segments({{0, 4, "a"}, {4, 8, "b"}}, false));
    tab->_on_player_time_update(2.0);
    QCOMPARE(tab->active_line_number(), std::nullopt);
    // edits made during playback count at the next update
    tab->set_editor_text("x\ny");
    // Typed through the box instead of set_editor_text, to show that the timed lines are read
    // again after any change and not only when the text is replaced.
    tab->txt_editor->moveCursor(QTextCursor::End);
    tab->txt_editor->insertPlainText("\n[00:30 - 00:40] typed");
    tab->_on_player_time_update(35.0);
    QCOMPARE(tab->active_line_number(), std::optional<int>(3));
  }

  void highlighted_line_is_scrolled_into_view() {
    WindowUnderTest w;
    QVERIFY(show_on_the_editor_tab(w));
    TabEditor* tab = w->tab_editor_view;
    std::vector<core::Segment> segments;
    for (int i = 0; i < 300; ++i) segments.push_back({i * 2.0, i * 2.0 + 1.0, "line " + std::to_string(i)});
    tab->set_editor_text(KelvaroProApp::_format_segments(segments, true));
    QCOMPARE(tab->txt_editor->verticalScrollBar()->value(), 0);
    tab->_on_player_time_update(500.5);  // line 251
    QCOMPARE(tab->active_line_number(), std::optional<int>(251));
    const QTextBlock block = tab->txt_editor->document()->findBlockByNumber(250);
    // The rectangle is in viewport coordinates: a negative top would mean that the line is above
    // the visible part.
    const QRect where = tab->txt_editor->cursorRect(QTextCursor(block));
    QVERIFY(where.top() >= 0);
    QVERIFY(where.bottom() <= tab->txt_editor->viewport()->height());
  }

  void click_on_a_timed_line_plays_from_its_start() {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    // Makes 30 seconds of silence, longer than the latest position the test seeks to, which is 20.
    // The ffmpeg program must be found on the path, or the comparison with 0 fails.
    QCOMPARE(QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "anullsrc=r=16000:cl=mono", "-t", "30", wav}),
             0);
    WindowUnderTest w;
    QVERIFY(show_on_the_editor_tab(w));
    TabEditor* tab = w->tab_editor_view;
    ui::MediaPlayerWidget* player = tab->media_player;
    tab->load_media(wav.toStdString());
    // Loading ends through the event loop, and seeking only makes sense once the duration is
    // known.
    QTRY_VERIFY_WITH_TIMEOUT(!player->is_loading() && player->total_duration_sec() > 0, 30000);

    tab->set_editor_text(
        "intro\nNote [00:10 - 00:12] text\n[00:20 - \n[ 00:25 - 00:26] no\n"
        "[00:03 - 00:04] a\u2028[00:05 - 00:06] b");
    // Clicks just left of the end of a block, on its last characters. In a block that holds a line
    // separator this is the second line, which the last click below depends on. The block number
    // is checked afterwards, so a click that misses is noticed.
    auto click_line = [&](int block_number) {
      const QTextBlock block = tab->txt_editor->document()->findBlockByNumber(block_number);
      QTextCursor inside(block);
      inside.movePosition(QTextCursor::EndOfBlock);
      const QPoint at = tab->txt_editor->cursorRect(inside).center() - QPoint(2, 0);
      QTest::mouseClick(tab->txt_editor->viewport(), Qt::LeftButton, {}, at);
      QCOMPARE(tab->txt_editor->textCursor().blockNumber(), block_number);
    };
    click_line(1);
    QCOMPARE(player->offset_start_sec(), 10.0);
    QVERIFY(player->is_playing());
    click_line(2);  // a start without an end still seeks
    QCOMPARE(player->offset_start_sec(), 20.0);
    click_line(0);  // untimed lines leave the player alone
    QCOMPARE(player->offset_start_sec(), 20.0);
    // This line has a blank after its bracket and so no start time. The player stays at 20 instead
    // of moving to 25.
    click_line(3);
    QCOMPARE(player->offset_start_sec(), 20.0);
    click_line(4);  // the second line of a block split by a line separator
    // The result 5.0 and not 3.0 shows that the clicked line is read, not the start of the block
    // it belongs to.
    QCOMPARE(player->offset_start_sec(), 5.0);
    player->stop();
  }

  // ---------------------------------------------------------------- statistics
  void statistics_data() {
    // The rules behind the rows: words are separated by any white space, characters include blanks
    // and line breaks, and a break at the very end does not open another line.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << "" << 0 << 0 << 0;
    QTest::newRow("a and line feed") << "a\n" << 1 << 2 << 1;
    QTest::newRow("blank line between") << "a\n\nb" << 2 << 4 << 3;
    QTest::newRow("three blanks") << "   " << 0 << 3 << 1;
    // The characters are 7 for the first line, 1 for the break and 10 for the second line, 18 in
    // all.
    QTest::newRow("english sample") << "one two\nthree 4567" << 4 << 18 << 2;
    // The pair counts as two characters but as a single line break.
    QTest::newRow("crlf is one break") << "a\r\nb" << 2 << 4 << 2;
    QTest::newRow("lone cr") << "a\rb\r" << 2 << 4 << 2;
    // Line separator, next line and vertical tab each end a line and separate words: 4 letters and
    // 3 breaks make 7 characters.
    QTest::newRow("unicode breaks") << QString::fromUtf8("a\u2028b\u0085c\vd") << 4 << 7 << 4;
    QTest::newRow("no-break space separates") << QString::fromUtf8("a\u00a0b") << 2 << 3 << 1;
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the letter b is one. The character itself separates words without starting a line.
    QTest::newRow("information separator") << QString::fromUtf8(
                                                  "a\x1f"
                                                  "b")
                                           << 2 << 3 << 1;
    // The emoji counts as one character although a QString stores it in two units: 3 letters, a
    // blank and the emoji make 5.
    QTest::newRow("code points") << QString::fromUtf8("ol\u00e1 \U0001F600") << 2 << 5 << 1;
  }
  void statistics() {
    QFETCH(QString, text);
    QFETCH(int, words);
    QFETCH(int, characters);
    QFETCH(int, lines);
    QCOMPARE(TabEditor::_count_stats(text), (TabEditor::EditorStats{words, characters, lines}));
  }

  void statistics_line_follows_the_text() {
    WindowUnderTest w;
    TabEditor* tab = w->tab_editor_view;
    QCOMPARE(qs(tab->lbl_stats->text()), std::string("Words: 0 | Characters: 0 | Lines/Paragraphs: 0"));
    tab->set_editor_text("one two three\nfour");
    // 13 characters, the break and 4 more make 18. Typing " five" then adds 5 characters and one
    // word.
    QCOMPARE(qs(tab->lbl_stats->text()), std::string("Words: 4 | Characters: 18 | Lines/Paragraphs: 2"));
    // typing with nothing selected updates the counts and marks nothing
    type_text(*w.window, " five");
    QCOMPARE(qs(tab->lbl_stats->text()), std::string("Words: 5 | Characters: 23 | Lines/Paragraphs: 2"));
    QVERIFY(!w->state().editor_is_dirty());
    QVERIFY(!w->state().project_dirty());
    // The line must be rewritten in the new language with the same counts, although the text
    // itself has not changed.
    i18n.set_language("de");
    QCOMPARE(qs(tab->lbl_stats->text()),
             i18n.get("words") + ": 5 | " + i18n.get("characters") + ": 23 | " + i18n.get("lines") + ": 2");
    i18n.set_language("en");
  }

  // ---------------------------------------------------------------- edits
  void replacing_the_text_is_not_an_edit() {
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "one"), false);
    w->select_result("r1");
    TabEditor* tab = w->tab_editor_view;
    // Showing a result must leave no undo history, or Ctrl+Z could bring back what the box held
    // before and put it under this result.
    QVERIFY(!tab->txt_editor->document()->isUndoAvailable());
    tab->txt_editor->undo();  // nothing behind the shown text
    QCOMPARE(tab->editor_text(), std::string("[00:00 - 00:01] hello"));
    QVERIFY(!w->state().editor_is_dirty());
    QVERIFY(!w->state().project_dirty());
    // every user edit is reported, not only the first
    type_text(*w.window, "!");
    QVERIFY(w->state().editor_is_dirty());
    // The flags are put back before the next keystroke, so the checks after it show that this
    // keystroke was reported too.
    w->_sync_current_editor_state();
    w->state().set_project_dirty(false);
    type_text(*w.window, "?");
    QVERIFY(w->state().editor_is_dirty());
    QVERIFY(w->state().project_dirty());
    // no-break spaces survive the round trip through the text box
    tab->set_editor_text("a\u00a0b");
    // Qt's toPlainText() turns no-break spaces into ordinary ones, so the editor's text has to be
    // read in another way to pass this.
    QCOMPARE(tab->editor_text(), std::string("a\u00a0b"));
  }

  // Compares the editor with an untouched Qt text box instead of expecting a fixed number of
  // steps, because how Qt groups typed characters into undo steps is its own affair. Any extra
  // step made by the editor tab would make the two differ.
  void undo_takes_the_steps_of_any_qt_editor() {
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "one"), false);
    w->select_result("r1");
    QPlainTextEdit* box = w->tab_editor_view->txt_editor;
    // a plain Qt editor with the same text is the reference
    QPlainTextEdit reference;
    reference.setPlainText(box->toPlainText());
    for (QPlainTextEdit* editor : {box, &reference}) {
      editor->moveCursor(QTextCursor::End);
      QTest::keyClicks(editor, " hello world");
    }
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello hello world"));
    QVERIFY(w->state().editor_is_dirty());
    QVERIFY(w->state().project_dirty());
    // The time range alone counts as three words: "[00:00", "-" and "00:01]". The shown text has
    // 21 characters and the typed text 12, so 33.
    QCOMPARE(qs(w->tab_editor_view->lbl_stats->text()), std::string("Words: 6 | Characters: 33 | Lines/Paragraphs: 1"));
    // each Ctrl+Z takes the reference's step, and undoing is an edit like any other
    while (reference.document()->isUndoAvailable()) {
      // Both flags are cleared on every round, so each single undo has to set them again.
      w->_sync_current_editor_state();
      w->state().set_project_dirty(false);
      QTest::keyClick(&reference, Qt::Key_Z, Qt::ControlModifier);
      QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(box->toPlainText(), reference.toPlainText());
      QVERIFY(w->state().editor_is_dirty());
      QVERIFY(w->state().project_dirty());
    }
    QCOMPARE(box->toPlainText(), QString("[00:00 - 00:01] hello"));
    // The loop ends when the reference has nothing left to undo. The editor must run out at the
    // same step, back at the text that was first shown.
    QVERIFY(!box->document()->isUndoAvailable());
    QVERIFY(w->tab_editor_view->lbl_stats->text().contains("Characters: 21"));
  }

  // Shift+Enter puts in a line separator and keeps the text in one block. Code that walks over
  // blocks would see one line here, so each reader of the text is checked: statistics, highlight,
  // translation, clipboard and export.
  void shift_enter_starts_a_line_for_every_reader() {
    QTemporaryDir dir;
    const fs::path exported = fs::path(dir.path().toStdString()) / "out.txt";
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "one", {{0, 1, "a"}, {1, 2, "b"}}), false);
    w->select_result("r1");
    TabEditor* tab = w->tab_editor_view;
    QPlainTextEdit* box = tab->txt_editor;
    // join the two lines, then break them again with Shift+Enter
    QTextCursor cursor(box->document()->findBlockByNumber(1));
    // With the cursor at the start of the second block, this removes the paragraph break and joins
    // the two.
    cursor.deletePreviousChar();
    box->setTextCursor(cursor);
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(box->document()->toRawText().contains(QChar::LineSeparator));
    // Confirms the starting point of the test: two visible lines in a single block.
    QCOMPARE(box->document()->blockCount(), 1);

    const std::string two_lines = "[00:00 - 00:01] a\n[00:01 - 00:02] b";
    QCOMPARE(tab->editor_text(), two_lines);
    QCOMPARE(qs(tab->lbl_stats->text()), std::string("Words: 8 | Characters: 35 | Lines/Paragraphs: 2"));
    // highlight: the second line alone
    tab->_on_player_time_update(1.5);
    QCOMPARE(tab->active_line_number(), std::optional<int>(2));
    // Selecting the whole block would also colour the first line, whose range ended at 1.
    QCOMPARE(box->extraSelections().at(0).cursor.selectedText(), QString("[00:01 - 00:02] b"));
    // translation: two timed segments
    QCOMPARE(ui::_segments_for_translation(*w.window, "r1"), (std::vector<core::Segment>{{0, 1, "a"}, {1, 2, "b"}}));
    // Preparing the translation also stored the edited text in the result, with the separator
    // written as an ordinary line feed.
    QCOMPARE(w->state().find_result("r1")->edited_text.value_or(""), two_lines);
    // clipboard and export
    w->copy_editor_text();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(two_lines));
    w.dialogs->save_answers = {exported.string()};
    w->export_custom_dialog();
    std::ifstream in(exported, std::ios::binary);
    // The file is read in binary so that line ends are compared as written. The export adds a
    // final line feed that the editor's text does not have.
    QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), two_lines + "\n");
  }

  // ---------------------------------------------------------------- output folder
  void output_folder_cases() {
    QTemporaryDir dir;
    const fs::path root = fs::path(dir.path().toStdString());
    // The expected folders for relative paths and for entries without a path are built from the
    // current directory, so it is set before any of them is used.
    WorkingDirectory cwd(root);
    WindowUnderTest w;
    TabEditor* tab = w->tab_editor_view;
    std::vector<std::pair<QString, QStringList>> launched;
    // Records the call instead of starting a program, so no file manager opens and the exact
    // arguments can be compared.
    tab->launcher = [&](const QString& program, const QStringList& arguments) {
      launched.emplace_back(program, arguments);
    };
    // nothing selected: the working directory
    QTest::mouseClick(tab->btn_open_folder, Qt::LeftButton);
    QCOMPARE(launched.size(), std::size_t(1));
    QCOMPARE(launched[0].first, QString("xdg-open"));
    QCOMPARE(launched[0].second, QStringList{QString::fromStdString(fs::current_path().string())});

    // Contains blanks, quotes and shell characters. The folder is never created here: only the
    // path handed over is checked.
    const fs::path odd_folder = root / "a folder; $(rm -rf x) 'q'";
    w->state().store_result("abs", make_result("abs", "abs", {}, (odd_folder / "m.wav").string()), false);
    w->state().store_result("rel", make_result("rel", "rel", {}, std::string("sub/m.wav")), false);
    w->state().store_result("bare", make_result("bare", "bare", {}, std::string("m.wav")), false);
    w->state().store_result("none", make_result("none", "none"), false);
    // An absolute path gives its own folder, and "sub/m.wav" gives sub below the working
    // directory. A bare file name or a missing path gives the working directory itself.
    const std::pair<const char*, fs::path> cases[] = {{"abs", odd_folder},
                                                      {"rel", fs::current_path() / "sub"},
                                                      {"bare", fs::current_path()},
                                                      {"none", fs::current_path()}};
    for (const auto& [id, folder] : cases) {
      w->select_result(id);
      // Emptied for each case, so that entry 0 belongs to the call just made.
      launched.clear();
      tab->_open_output_folder();
      QCOMPARE(launched.size(), std::size_t(1));
      // the folder travels as one argument, whatever it contains
      QCOMPARE(launched[0].second, QStringList{QString::fromStdString(folder.string())});
    }
    // a failure to start shows the error
    tab->launcher = [](const QString&, const QStringList&) { throw std::runtime_error("no file manager"); };
    tab->_open_output_folder();
    const auto errors = w.dialogs->of_kind("error");
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].title, i18n.get("error"));
    QCOMPARE(errors[0].message, std::string("no file manager"));
  }

  // ---------------------------------------------------------------- translate
  void translate_button_opens_the_translation_window() {
    WindowUnderTest w;
    TabEditor* tab = w->tab_editor_view;
    QTest::mouseClick(tab->btn_translate, Qt::LeftButton);  // nothing selected: a notice
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].message, i18n.get("select_transcription_first"));
    w->state().store_result("r1", make_result("r1", "one"), false);
    w->select_result("r1");
    QTest::mouseClick(tab->btn_translate, Qt::LeftButton);
    // Still the one notice from the first click, so the second click opened the window without any
    // message.
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    // The translation window is found as a child of the main window, which also means that Qt
    // deletes it together with its parent.
    QCOMPARE(w->findChildren<ui::TranslationWindow*>().size(), 1);
  }

  // ---------------------------------------------------------------- language
  void texts_follow_the_language() {
    WindowUnderTest w;
    TabEditor* tab = w->tab_editor_view;
    w->state().var_timestamps.set(false);  // not through the button: its look is not yet updated
    // Texts are compared right after this call without running the event loop, so the tab has to
    // update them before it returns.
    i18n.set_language("it");
    QCOMPARE(qs(tab->lbl_sel->text()), i18n.get("select_file"));
    QCOMPARE(qs(tab->btn_translate->text()), i18n.get("translate_btn"));
    QCOMPARE(qs(tab->btn_copy->text()), i18n.get("copy_text"));
    QCOMPARE(qs(tab->btn_save->text()), i18n.get("save_edition"));
    QCOMPARE(qs(tab->btn_export->text()), i18n.get("export_as"));
    QCOMPARE(qs(tab->btn_open_folder->text()), i18n.get("open_output_folder"));
    // The caption depends on the setting as well as on the language: rewriting the texts reads the
    // value set above and picks the "off" wording.
    QCOMPARE(qs(tab->btn_toggle_timestamps->text()), i18n.get("toggle_timestamps_off"));
    // the lone "no file" entry keeps the language it was written in
    QCOMPARE(qs(tab->cb_editor_files->itemText(0)), std::string("(No file)"));
    i18n.set_language("en");
  }
};

QTEST_MAIN(EditorTest)
#include "test_editor.moc"
