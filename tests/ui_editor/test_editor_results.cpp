// The main window's operations behind the editor tab: the timestamp
// switch, the chooser of results, copying, saving the edited text beside the
// media file and exporting.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <spdlog/sinks/ostream_sink.h>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/ui/components/elided_combo_box.h"
#include "kelvaro_pro/ui/components/qt_dialogs.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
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
using ui::TabEditor;
namespace fs = std::filesystem;

namespace {

// Puts made-up results straight into the window's state, shows one with select_result() and acts
// through the buttons or the window's own methods. The checks then compare the places that must
// agree: the editor box, the stored result, the settings and the project's dirty flag. Typed text
// stays pending, as editor_is_dirty() tells, until a save stores it in edited_text or a reload
// drops it. Answers for dialogs are queued in w.dialogs before the click that asks, and the
// recorded calls are read afterwards. The log stream and the export overrides are shared by the
// slots, so init() resets both.
std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes as written, which the DOCX and PDF checks need. A file that cannot
  // be opened gives an empty string, so the comparison fails instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the labels in list order, so a comparison checks their order as well as their texts.
std::vector<std::string> choices(const QComboBox* chooser) {
  std::vector<std::string> items;
  for (int i = 0; i < chooser->count(); ++i) items.push_back(qs(chooser->itemText(i)));
  return items;
}

// What resting the pointer on a widget shows.
QString tooltip_of(QWidget* widget) {
  // A tip left from an earlier call would otherwise be read as this widget's own.
  QToolTip::hideText();
  // Qt closes a tip after a short delay, so this waits for it, at most 100 times 20 ms, or two
  // seconds.
  for (int i = 0; i < 100 && QToolTip::isVisible(); ++i) QTest::qWait(20);
  // The event is built by hand, so no real pointer is needed. It carries the same point twice,
  // within the widget and on the screen.
  QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), widget->mapToGlobal(QPoint(4, 4)));
  QCoreApplication::sendEvent(widget, &help);
  // A widget that shows no tip yields an empty string instead of some older text.
  const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return shown;
}

}  // namespace

// Each slot builds its own window, so no selection or setting carries over. A slot whose name ends
// in _data supplies the rows for the slot of the same name without that ending.
class EditorResultsTest : public QObject {
  Q_OBJECT

  std::ostringstream _log;

 private slots:
  void initTestCase() { config::add_root_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(_log)); }
  // Runs before each test and undoes what an earlier one left in shared state.
  void init() {
    i18n.set_language("en");
    // Some tests force the availability of DOCX and PDF and do not put it back; empty values
    // remove both overrides.
    core::override_export_availability(std::nullopt, std::nullopt);
    // Emptied so that a message found in the log must come from the current test.
    _log.str("");
  }

  // ---------------------------------------------------------------- timestamp switch
  void timestamp_switch_cases() {
    // no edit: no question, text rebuilt, setting and project changed, button relabelled
    {
      WindowUnderTest w;
      w->state().store_result("r1", make_result("r1", "one", {{0, 4.2, " Hello"}, {4.2, 3725, "World"}}), false);
      w->select_result("r1");
      TabEditor* tab = w->tab_editor_view;
      // The caption tells the present state, and a new window starts with timestamps on.
      QCOMPARE(qs(tab->btn_toggle_timestamps->text()), i18n.get("toggle_timestamps_on"));
      QTest::mouseClick(tab->btn_toggle_timestamps, Qt::LeftButton);
      QVERIFY(w.dialogs->calls.empty());
      // Without timestamps the segments are trimmed and separated by a blank line instead of
      // standing on consecutive lines.
      QCOMPARE(tab->editor_text(), std::string("Hello\n\nWorld"));
      QVERIFY(!w->state().var_timestamps.get());
      QVERIFY(w->state().project_dirty());
      QCOMPARE(qs(tab->btn_toggle_timestamps->text()), i18n.get("toggle_timestamps_off"));
      QVERIFY(tab->btn_toggle_timestamps->styleSheet().contains("#047857"));
      // The settings tab's check box shows the same setting, so the click in the editor must reach
      // it too.
      QVERIFY(w->tab_config_view->chk_ts->isChecked() == false);
      QTest::mouseClick(tab->btn_toggle_timestamps, Qt::LeftButton);
      // Fractions are cut and hours appear only when needed: 4.2 gives 00:04, and 3725 s is 1 h, 2
      // min and 5 s, so 01:02:05.
      QCOMPARE(tab->editor_text(), std::string("[00:00 - 00:04] Hello\n[00:04 - 01:02:05] World"));
      QVERIFY(tab->btn_toggle_timestamps->styleSheet().contains("#6b7280"));
    }
    // an edit (stored or pending): asked first; "no" changes nothing, "yes" drops the edit
    for (const bool stored_edit : {true, false}) {
      WindowUnderTest w;
      w->state().store_result("r1", make_result("r1", "one"), false);
      // Put into the result before it is selected, so the editor opens with the edit and nothing
      // is pending.
      if (stored_edit) w->state().find_result("r1")->edited_text = "my edit";
      w->select_result("r1");
      TabEditor* tab = w->tab_editor_view;
      // The other kind of edit: it exists only in the text box and has not reached the result.
      if (!stored_edit) type_text(*w.window, " typed");
      const std::string shown = tab->editor_text();
      // Typing marks the project, so the flag is cleared to show that a refused switch leaves it
      // alone.
      w->state().set_project_dirty(false);
      // The first click is answered with no, the second with yes.
      w.dialogs->yes_no_answers = {false, true};
      QTest::mouseClick(tab->btn_toggle_timestamps, Qt::LeftButton);
      QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
      QCOMPARE(w.dialogs->calls[0].title, i18n.get("confirm_title"));
      QCOMPARE(w.dialogs->calls[0].message, i18n.get("timestamps_discard_edit"));
      QCOMPARE(tab->editor_text(), shown);
      // After a no, the setting, the caption and the text must all stay as they were, not just the
      // text.
      QVERIFY(w->state().var_timestamps.get());
      QVERIFY(!w->state().project_dirty());
      QCOMPARE(qs(tab->btn_toggle_timestamps->text()), i18n.get("toggle_timestamps_on"));
      QTest::mouseClick(tab->btn_toggle_timestamps, Qt::LeftButton);
      // After a yes the text is rebuilt from the segment, here without its times, so "my edit" or
      // " typed" is gone.
      QCOMPARE(tab->editor_text(), std::string("hello"));
      QVERIFY(!w->state().find_result("r1")->edited_text.has_value());
      QVERIFY(!w->state().editor_is_dirty());
      QVERIFY(w->state().project_dirty());
      QCOMPARE(qs(tab->btn_toggle_timestamps->text()), i18n.get("toggle_timestamps_off"));
    }
    // nothing selected: the setting for the next batch changes, the project is dirty
    {
      WindowUnderTest w;
      // With no result shown there is no edit to lose, so the switch succeeds without a question.
      QVERIFY(w->toggle_editor_timestamps());
      QVERIFY(!w->state().var_timestamps.get());
      QVERIFY(w->state().project_dirty());
      QVERIFY(w.dialogs->calls.empty());
    }
  }

  // Each row names a way in which the setting changes without the editor's own button.
  void timestamp_button_follows_the_setting_data() {
    QTest::addColumn<QString>("writer");
    QTest::newRow("settings tab check box") << "settings tab";
    QTest::newRow("loaded project") << "project";
    QTest::newRow("toggle declined after a settings change") << "declined";
  }
  // The button must show the setting whoever changed it, including after a switch that the user
  // declined.
  void timestamp_button_follows_the_setting() {
    QFETCH(QString, writer);
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "one"), false);
    w->select_result("r1");
    TabEditor* tab = w->tab_editor_view;
    // Caption and colour are tested together, so a button with only one of them updated counts as
    // wrong.
    const auto shows = [&](bool on) {
      return qs(tab->btn_toggle_timestamps->text()) ==
                 i18n.get(on ? "toggle_timestamps_on" : "toggle_timestamps_off") &&
             tab->btn_toggle_timestamps->styleSheet().contains(on ? "#6b7280" : "#047857");
    };
    QVERIFY(shows(true));
    if (writer == "project") {
      // A minimal project with one setting is enough here; it replaces the click on the check box.
      w->_apply_loaded_project(nlohmann::ordered_json{{"config", {{"timestamps", false}}}}, "p.vpro");
    } else {
      // The "declined" row starts this way too, and so has timestamps off before its further
      // steps.
      QTest::mouseClick(w->tab_config_view->chk_ts, Qt::LeftButton);
    }
    QVERIFY(!w->state().var_timestamps.get());
    QVERIFY(shows(false));
    if (writer == "declined") {
      // The stored edit makes the next click ask, and the result is selected again to bring the
      // edit into the editor.
      w->state().find_result("r1")->edited_text = "kept";
      w->select_result("r1");
      w.dialogs->yes_no_answers = {false};
      QTest::mouseClick(tab->btn_toggle_timestamps, Qt::LeftButton);
      // The declined click would have turned timestamps on, so the button must still show off.
      QVERIFY(shows(false));
      // The button has to go on following the check box after a declined click.
      w->tab_config_view->chk_ts->click();
      QVERIFY(shows(true));
    }
  }

  void a_result_far_in_time_never_ends_the_program() {
    // Times too large to format, chosen and toggled as the user would: either shown
    // (every finite time has its hours) or refused with an error box that changes nothing.
    const bool formatted = [] {
      // Whether such a time can be formatted is found out at run time, and the test then requires
      // the outcome that matches.
      try {
        // 1e19 seconds is beyond the largest signed 64-bit integer, about 9.22e18, so a conversion
        // to whole seconds in that type cannot hold it.
        core::format_timestamp(1e19);
        return true;
      } catch (...) {
        return false;
      }
    }();
    WindowUnderTest w;
    w->state().store_result("near", make_result("near", "near"), false);
    w->state().store_result("far", make_result("far", "far", {{1e19, 1e19, " far away"}}), false);
    w->select_result("near");
    TabEditor* tab = w->tab_editor_view;
    const std::string near_text = tab->editor_text();

    // Qt sends this signal only for a choice made by the user, so the test emits it itself to take
    // the same path.
    emit tab->cb_editor_files->textActivated(QStringLiteral("far"));
    if (formatted) {
      QCOMPARE(w->state().current_selected_key().value_or(""), std::string("far"));
      // A text that starts with "[" carries a time in front; the exact digits are left open.
      QVERIFY(tab->editor_text().rfind("[", 0) == 0);
      QVERIFY(w.dialogs->calls.empty());
    } else {
      QCOMPARE(w.dialogs->of_kind("error").size(), std::size_t(1));
      QCOMPARE(w.dialogs->calls.back().title, i18n.get("error"));
      // A refused choice must leave the earlier result selected, so that the text and the
      // selection still belong together.
      QCOMPARE(w->state().current_selected_key().value_or(""), std::string("near"));
      QCOMPARE(tab->editor_text(), near_text);
      QVERIFY(_log.str().find("Erro ao escolher resultado") != std::string::npos);
    }

    // shown without timestamps, then switched to timestamps
    w.dialogs->calls.clear();
    // With timestamps off no time has to be formatted, so the far result can be shown on either
    // kind of platform.
    w->state().var_timestamps.set(false);
    w->select_result("far");
    QCOMPARE(tab->editor_text(), std::string("far away"));
    // Cleared so that the failed switch below can be seen to leave the project unmarked.
    w->state().set_project_dirty(false);
    QTest::mouseClick(tab->btn_toggle_timestamps, Qt::LeftButton);
    if (formatted) {
      QVERIFY(w->state().var_timestamps.get());
      QVERIFY(tab->editor_text().rfind("[", 0) == 0);
      QVERIFY(w.dialogs->calls.empty());
    } else {
      QCOMPARE(w.dialogs->of_kind("error").size(), std::size_t(1));
      // The setting must not get ahead of the text: when the rebuild fails, the setting, text,
      // caption and project flag all stay as before.
      QVERIFY(!w->state().var_timestamps.get());
      QCOMPARE(tab->editor_text(), std::string("far away"));
      QCOMPARE(qs(tab->btn_toggle_timestamps->text()), i18n.get("toggle_timestamps_off"));
      QVERIFY(!w->state().project_dirty());
      QVERIFY(_log.str().find("Erro ao alternar os tempos") != std::string::npos);
    }
  }

  // ---------------------------------------------------------------- chooser
  void chooser_labels_are_unique() {
    WindowUnderTest w;
    // An empty chooser still holds one entry, a placeholder that stands for no result.
    QCOMPARE(choices(w->tab_editor_view->cb_editor_files), std::vector<std::string>{"(No file)"});
    w->on_select_editor_file("(No file)");  // not a result: nothing happens
    QVERIFY(!w->state().current_selected_key());

    auto& state = w->state();
    // This result and the next share a display name. The first keeps it bare, and the later one
    // gets the first eight characters of its id: "bbbbbbbb2222" becomes "[bbbbbbbb]".
    state.store_result("aaaaaaaa1111", make_result("aaaaaaaa1111", "talk.wav (/x)"), false);
    state.store_result("bbbbbbbb2222", make_result("bbbbbbbb2222", "talk.wav (/x)"), false);
    // Without a display name the label is the media's file name, here "clip.mp3" from
    // "/m/clip.mp3".
    state.store_result("cccccccc3333", make_result("cccccccc3333", "", {}, std::string("/m/clip.mp3")), false);
    // With neither a name nor a path, the whole id serves as the label.
    state.store_result("dddddddd4444", make_result("dddddddd4444", "", {}, std::string("")), false);
    // Its own name equals the label derived for the third result, so uniqueness must be judged on
    // final labels and not on display names.
    state.store_result("eeeeeeee5555", make_result("eeeeeeee5555", "clip.mp3"), false);
    // The id says which entry to show after the rebuild, here the third one.
    w->refresh_editor_file_choices("cccccccc3333");
    const std::vector<std::string> expected{"talk.wav (/x)", "talk.wav (/x) [bbbbbbbb]", "clip.mp3", "dddddddd4444",
                                            "clip.mp3 [eeeeeeee]"};
    QCOMPARE(choices(w->tab_editor_view->cb_editor_files), expected);
    // Five labels for five results: a repeated label would overwrite an entry in this map and make
    // one result unreachable.
    QCOMPARE(w->state().result_display_map().size(), std::size_t(5));
    QCOMPARE(w->state().result_display_map().at("talk.wav (/x) [bbbbbbbb]"), std::string("bbbbbbbb2222"));
    QCOMPARE(w->state().result_display_map().at("clip.mp3 [eeeeeeee]"), std::string("eeeeeeee5555"));
    QCOMPARE(qs(w->tab_editor_view->cb_editor_files->currentText()), std::string("clip.mp3"));
    // rebuilding without an id keeps what is shown
    w->refresh_editor_file_choices();
    QCOMPARE(qs(w->tab_editor_view->cb_editor_files->currentText()), std::string("clip.mp3"));

    // the user's pick goes through the label
    w->tab_editor_view->cb_editor_files->setCurrentIndex(1);
    emit w->tab_editor_view->cb_editor_files->textActivated("talk.wav (/x) [bbbbbbbb]");
    QCOMPARE(w->state().current_selected_key().value_or(""), std::string("bbbbbbbb2222"));
  }

  // A label longer than the chooser is shortened in the middle, so the file's
  // name and the end of its folder stay readable; the whole label is a tooltip.
  void long_chooser_labels_are_shortened_in_the_middle() {
    WindowUnderTest w;
    // The chooser gets its real width only in a shown window, and the shortening depends on that
    // width.
    w->show();
    w->tabview->setCurrentIndex(1);
    // The 120 letters bring the whole label to 166 characters, more than the chooser has room for.
    const std::string folder = "/home/user/" + std::string(120, 'p') + "/Entrevistas";
    const std::string long_label = "entrevista_final.wav (" + folder + ")";
    w->state().store_result("r1", make_result("r1", long_label), false);
    w->state().store_result("r2", make_result("r2", "short.wav (/x)"), false);
    w->select_result("r1");
    // Lets pending layout and resize events run before anything is measured.
    QCoreApplication::processEvents();

    // shown_text() belongs to ElidedComboBox, so the cast also checks that the tab really uses
    // that class.
    auto* chooser = qobject_cast<ui::ElidedComboBox*>(w->tab_editor_view->cb_editor_files);
    QVERIFY(chooser != nullptr);
    QCOMPARE(qs(chooser->currentText()), long_label);  // the entry itself is whole
    const QString shown = chooser->shown_text();
    // U+2026 is the single ellipsis character that stands for the removed middle.
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith(QStringLiteral("entrevista_final.wav (/home")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("/Entrevistas)")), qPrintable(shown));
    // Measured in the chooser's own font, the text must be narrower than the widget.
    QVERIFY(chooser->fontMetrics().horizontalAdvance(shown) < chooser->width());
    QCOMPARE(tooltip_of(chooser), QString::fromStdString(long_label));
    // The entries in the opened list need their full text as a tooltip too, not only the closed
    // box.
    for (int i = 0; i < chooser->count(); ++i)
      QCOMPARE(chooser->itemData(i, Qt::ToolTipRole).toString(), chooser->itemText(i));

    // A label that fits is shown whole, and the tooltip must change with the selection.
    w->select_result("r2");
    QCOMPARE(qs(chooser->shown_text()), std::string("short.wav (/x)"));
    QCOMPARE(tooltip_of(chooser), QStringLiteral("short.wav (/x)"));
  }

  // Choosing the entry already shown is not ignored: it rebuilds the text from the result and
  // drops what was typed.
  void choosing_the_shown_result_reloads_it() {
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "one"), false);
    w->select_result("r1");
    type_text(*w.window, " typed");
    QVERIFY(w->state().project_dirty());
    w->on_select_editor_file("one");
    // The segment ends at 1.5 s, which is shown as 00:01.
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello"));
    QVERIFY(!w->state().find_result("r1")->edited_text.has_value());
    QVERIFY(!w->state().editor_is_dirty());
    // Dropping the edit does not take back the mark that typing set on the project.
    QVERIFY(w->state().project_dirty());
  }

  void media_of_the_chosen_result_goes_to_the_player() {
    QTemporaryDir dir;
    const fs::path media = fs::path(dir.path().toStdString()) / "talk.wav";
    // The file must exist on disk, because a result whose media is missing loads nothing into the
    // player.
    kp_test::write_file(media);
    WindowUnderTest w;
    w->state().store_result("here", make_result("here", "here", {}, media.string()), false);
    // Its path lies in an existing folder but names a file that is not created, as if the media
    // had been moved away.
    w->state().store_result(
        "moved", make_result("moved", "moved", {{0, 1, "moved text"}}, (media.parent_path() / "gone.wav").string()),
        false);
    w->select_result("here");
    QCOMPARE(w->tab_editor_view->last_loaded_media(), media.string());
    w->select_result("moved");
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] moved text"));
    // its media is gone: the player lets go of the other result's, which would play under it
    QCOMPARE(w->tab_editor_view->last_loaded_media(), std::string());
    QVERIFY(!w->tab_editor_view->media_player->current_filepath());
    // Going back must load the media again: the empty state left by "moved" may not stick.
    w->select_result("here");
    QCOMPARE(w->tab_editor_view->last_loaded_media(), media.string());
    QVERIFY(w->tab_editor_view->media_player->current_filepath());
  }

  // ---------------------------------------------------------------- copy
  void copy_to_the_clipboard() {
    WindowUnderTest w;
    QClipboard* clipboard = QApplication::clipboard();
    // A marker text, so that a copy from the empty editor would be noticed if it cleared the
    // clipboard.
    clipboard->setText("before");
    w->copy_editor_text();  // empty editor: nothing at all
    QCOMPARE(clipboard->text(), QString("before"));
    QVERIFY(w.dialogs->calls.empty());

    // The no-break space is the point here: Qt's toPlainText() turns it into an ordinary space,
    // while the copy has to keep it.
    w->tab_editor_view->set_editor_text("line one\nline\u00a0two\n");
    QTest::mouseClick(w->tab_editor_view->btn_copy, Qt::LeftButton);
    QCOMPARE(clipboard->text(), QString::fromUtf8("line one\nline\u00a0two\n"));
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("info"));
    QCOMPARE(w.dialogs->calls[0].title, i18n.get("success"));
    QCOMPARE(w.dialogs->calls[0].message, i18n.get("copied_success"));
  }

  // ---------------------------------------------------------------- save edited text
  void saving_the_edited_text_never_replaces() {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString());
    // The name has two dots on purpose: only the last extension is removed, giving
    // "talk.v2_editado.txt" and not "talk_editado.txt".
    const fs::path media = folder / "talk.v2.mp4";
    kp_test::write_file(media);
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "talk", {{0, 1, "hello"}}, media.string()), false);
    w->select_result("r1");
    type_text(*w.window, "\nsecond");
    // Typing had marked the project; with the flag cleared, the check below shows that saving does
    // not mark it again.
    w->state().set_project_dirty(false);

    QTest::mouseClick(w->tab_editor_view->btn_save, Qt::LeftButton);
    const fs::path first = folder / "talk.v2_editado.txt";
    // The file gets a final line break that the stored text does not have.
    QCOMPARE(read_file(first), std::string("[00:00 - 00:01] hello\nsecond\n"));
    QCOMPARE(w->state().find_result("r1")->edited_text.value_or(""), std::string("[00:00 - 00:01] hello\nsecond"));
    // The result also remembers that the edit was made with timestamps on.
    QCOMPARE(w->state().find_result("r1")->edited_mode_timestamps, std::optional<bool>(true));
    QVERIFY(!w->state().editor_is_dirty());
    QVERIFY(!w->state().project_dirty());

    w->tab_editor_view->set_editor_text("replaced");
    w->save_edited_file();
    // The first name is taken, so a number goes before the extension and the earlier file stays as
    // it was.
    const fs::path second = folder / "talk.v2_editado (1).txt";
    QCOMPARE(read_file(second), std::string("replaced\n"));
    QCOMPARE(read_file(first), std::string("[00:00 - 00:01] hello\nsecond\n"));
    const auto infos = w.dialogs->of_kind("info");
    QCOMPARE(infos.size(), std::size_t(2));
    QCOMPARE(infos[0].title, i18n.get("success"));
    QCOMPARE(infos[0].message, i18n.get("saved_success") + "\n" + first.string());
    QCOMPARE(infos[1].message, i18n.get("saved_success") + "\n" + second.string());
  }

  void saving_without_media_writes_in_the_working_directory() {
    QTemporaryDir dir;
    // A result without media is saved in the process's current folder, so the test moves that into
    // the temporary one.
    WorkingDirectory cwd(fs::path(dir.path().toStdString()));
    WindowUnderTest w;
    w->save_edited_file();  // nothing selected: nothing written
    QVERIFY(fs::is_empty(fs::current_path()));
    w->state().store_result("r1", make_result("r1", "translated"), false);
    w->select_result("r1");
    w->save_edited_file();
    // With no media name to build on, the fixed stem "transcricao" is used.
    QCOMPARE(read_file(fs::current_path() / "transcricao_editado.txt"), std::string("[00:00 - 00:01] hello\n"));
  }

  void saving_into_an_impossible_folder_shows_the_message() {
    QTemporaryDir dir;
    // A plain file stands where the media's folder should be, so nothing can be created beneath
    // it, whatever rights the user has.
    const fs::path blocker = fs::path(dir.path().toStdString()) / "file.txt";
    kp_test::write_file(blocker);
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "r1", {{0, 1, "hello"}}, (blocker / "m.wav").string()), false);
    w->select_result("r1");
    w->save_edited_file();
    const auto errors = w.dialogs->of_kind("error");
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].title, i18n.get("error"));
    QVERIFY(!errors[0].message.empty());
    QVERIFY(w.dialogs->of_kind("info").empty());
    // the editor's text has reached the result all the same
    QVERIFY(w->state().find_result("r1")->edited_text.has_value());
  }

  // ---------------------------------------------------------------- export
  void export_by_extension_data() {
    // The columns must be added in the order in which each row supplies its values.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("txt") << "out.txt"
                         << "text";
    QTest::newRow("docx") << "out.docx"
                          << "docx";
    // The case of the extension does not matter: OUT.DOCX is exported as Word, not as text.
    QTest::newRow("DOCX in capitals") << "OUT.DOCX"
                                      << "docx";
    QTest::newRow("pdf") << "out.Pdf"
                         << "pdf";
    QTest::newRow("other extension") << "notes.md"
                                     << "text";
    QTest::newRow("no extension") << "notes"
                                  << "text";
  }
  // The extension of the chosen path alone decides the format, and an unknown or missing one means
  // plain text.
  void export_by_extension() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const fs::path target = fs::path(dir.path().toStdString()) / name.toStdString();
    kp_test::write_file(target, 4);  // the chooser confirmed the replacement
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "r1"), false);
    w->select_result("r1");
    // Typed but not saved, so the export has to read the text box and not the stored result.
    type_text(*w.window, " and more");
    w.dialogs->save_answers = {target.string()};
    QTest::mouseClick(w->tab_editor_view->btn_export, Qt::LeftButton);

    const auto infos = w.dialogs->of_kind("info");
    QCOMPARE(infos.size(), std::size_t(1));
    QCOMPARE(infos[0].message, i18n.get("saved_success") + "\n" + target.string());
    const std::string written = read_file(target);
    if (kind == "text") QCOMPARE(written, std::string("[00:00 - 00:01] hello and more\n"));
    // A DOCX file is a ZIP archive and starts with "PK", and a PDF starts with "%PDF-"; the
    // signature shows the format without reading the content.
    if (kind == "docx") QCOMPARE(written.substr(0, 2), std::string("PK"));
    if (kind == "pdf") QCOMPARE(written.substr(0, 5), std::string("%PDF-"));
    // the export takes the editor's text without copying it into the result
    QVERIFY(!w->state().find_result("r1")->edited_text.has_value());
    QVERIFY(w->state().editor_is_dirty());
  }

  void export_offers_what_is_available() {
    WindowUnderTest w;
    w->export_custom_dialog();  // empty editor: no chooser
    QVERIFY(w.dialogs->calls.empty());
    w->tab_editor_view->set_editor_text("text");
    // The first value is for DOCX and the second for PDF. Plain text needs neither and is offered
    // either way.
    core::override_export_availability(false, false);
    w->export_custom_dialog();  // cancelled
    core::override_export_availability(true, true);
    w->export_custom_dialog();
    const auto choosers = w.dialogs->of_kind("save_file");
    QCOMPARE(choosers.size(), std::size_t(2));
    QCOMPARE(choosers[0].title, i18n.get("export_as"));
    QCOMPARE(choosers[0].filters, (std::vector<ui::FileFilter>{{i18n.get("text_file"), "*.txt"}}));
    QCOMPARE(choosers[1].filters, (std::vector<ui::FileFilter>{{i18n.get("text_file"), "*.txt"},
                                                               {i18n.get("word_file"), "*.docx"},
                                                               {i18n.get("pdf_file"), "*.pdf"}}));
    // Only the two choosers were recorded: a cancelled one is followed by neither a success nor an
    // error box.
    QCOMPARE(w.dialogs->calls.size(), std::size_t(2));
  }

  // The real chooser: a name typed without an extension takes the chosen filter's one.
  void export_chooser_takes_the_chosen_filters_extension_data() {
    // An index into the filter list built in the test: 0 is text, 1 is Word and 2 is PDF.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("word") << 1 << "export4"
                          << "export4.docx";
    QTest::newRow("pdf") << 2 << "export4"
                         << "export4.pdf";
    QTest::newRow("text") << 0 << "export4"
                          << "export4.txt";
    QTest::newRow("typed extension wins") << 1 << "notes.txt"
                                          << "notes.txt";
  }
  // Operates the real modal chooser through its own widgets, so that the extension comes from Qt's
  // dialog and the code around it.
  void export_chooser_takes_the_chosen_filters_extension() {
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const std::vector<ui::FileFilter> filters{
        {i18n.get("text_file"), "*.txt"}, {i18n.get("word_file"), "*.docx"}, {i18n.get("pdf_file"), "*.pdf"}};
    // Builds the entry's text with the same function as the dialog, so that it can be found in the
    // type box.
    const QString filter_name = ui::QtDialogs::filter_string({filters[static_cast<std::size_t>(filter)]});
    // The widget chooser (the one offscreen) wherever the test runs.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // Becomes true only after every widget was found and the filter really changed.
    bool driven = false;
    // Scheduled before save_file(), which does not return until the chooser closes; the timer
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!chooser) return;
      chooser->setDirectory(dir.path());
      // As the user picks a filter in the chooser's type box.
      auto* type_box = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      // The position found must equal the index, so the chooser has to keep the order of the
      // filters.
      if (!type_box || type_box->findText(filter_name) != filter) return;
      // Key presses make the box report a choice by the user, which setting the index would not;
      // each press moves down one entry.
      for (int i = type_box->currentIndex(); i < filter; ++i) QTest::keyClick(type_box, Qt::Key_Down);
      if (type_box->currentIndex() != filter) return;
      auto* name_box = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name_box) return;
      name_box->setText(typed);
      driven = true;
      // accept() is protected in QFileDialog, so it is called by name through the meta-object
      // system.
      QMetaObject::invokeMethod(chooser, "accept");  // the Save button
    });
    ui::QtDialogs dialogs;
    // "txt" is passed in each row, yet the Word filter must turn "export4" into "export4.docx".
    const auto chosen = dialogs.save_file(i18n.get("export_as"), filters, "txt", "");
    QVERIFY(driven);
    QVERIFY(chosen.has_value());
    QCOMPARE(QString::fromStdString(*chosen), QDir(dir.path()).filePath(expected));
  }

  void export_failure_is_logged_and_shown() {
    QTemporaryDir dir;
    WindowUnderTest w;
    w->tab_editor_view->set_editor_text("text");
    // DOCX is switched off and PDF keeps its detected state. A typed name can still ask for a
    // format that the chooser did not offer.
    core::override_export_availability(false, std::nullopt);
    w.dialogs->save_answers = {(fs::path(dir.path().toStdString()) / "typed.docx").string()};
    w->export_custom_dialog();
    const auto errors = w.dialogs->of_kind("error");
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].title, i18n.get("error"));
    // The core's message reaches the box unchanged, in Portuguese even though the interface is in
    // English.
    QCOMPARE(errors[0].message, std::string("Exportação DOCX indisponível: instale libzip."));
    QVERIFY(_log.str().find("Erro na exportação manual") != std::string::npos);
    // A refused export must not leave an empty or partial file behind.
    QVERIFY(!fs::exists(fs::path(dir.path().toStdString()) / "typed.docx"));
  }
};

QTEST_MAIN(EditorResultsTest)
#include "test_editor_results.moc"
