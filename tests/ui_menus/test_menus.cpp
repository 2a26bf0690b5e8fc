// The menu bar and the keyboard shortcuts of the main window: the menus and
// their items in every language, each bound key, the Edit commands on the
// editor's text box and the windows the menus open.

#include <filesystem>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"
#include "kelvaro_pro/ui/components/find_dialog.h"
#include "kelvaro_pro/ui/components/help_dialog.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
using ui::KelvaroProApp;
namespace fs = std::filesystem;

namespace {

// Builds the smallest usable transcription: one segment from 0 s to 1 s, with the id doubling as
// the display name. The editor shows it as "[00:00 - 00:01] hello world", and the find-and-replace
// check further down relies on exactly that text.
core::TranscriptionResult make_result(const std::string& id) {
  core::TranscriptionResult result;
  result.id = id;
  result.display_name = id;
  result.segments = {{0.0, 1.0, " hello world"}};
  return result;
}

// "title" or "key\taccelerator" or "-" for a separator, menu by menu.
std::vector<std::vector<std::string>> menu_layout(QMenuBar* bar) {
  std::vector<std::vector<std::string>> layout;
  for (QAction* cascade : bar->actions()) {
    // The menu's own title opens its list, so a menu without items still yields a list of one
    // entry.
    std::vector<std::string> entries{qs(cascade->text())};
    // Every top-level action must own a menu, because the pointer is followed unchecked. The item
    // text keeps its tab and accelerator, so a changed key shows up as a layout difference.
    for (QAction* item : cascade->menu()->actions()) entries.push_back(item->isSeparator() ? "-" : qs(item->text()));
    layout.push_back(entries);
  }
  return layout;
}

// Texts are looked up at each call, so the result is in whichever language is set at that moment.
// Call it again after a language change instead of keeping an earlier result.
std::vector<std::vector<std::string>> expected_layout() {
  // With an accelerator the label and the key are joined by a tab, the form in which QAction text
  // carries a displayed shortcut; without one the translated label stands alone.
  auto t = [](const char* key, const char* accel = nullptr) {
    std::string text = i18n.get(key);
    if (accel) text += std::string("\t") + accel;
    return text;
  };
  return {
      {t("menu_file"), t("menu_new_proj", "Ctrl+N"), t("menu_open_proj", "Ctrl+O"), t("menu_save_proj", "Ctrl+S"),
       t("menu_save_proj_as", "Ctrl+Shift+S"), "-", t("menu_export_transcription", "Ctrl+E"), "-", t("menu_close_proj"),
       t("menu_exit", "Ctrl+Q")},
      {t("menu_edit"), t("menu_undo", "Ctrl+Z"), t("menu_redo", "Ctrl+Y"), "-", t("menu_cut", "Ctrl+X"),
       t("menu_copy", "Ctrl+C"), t("menu_paste", "Ctrl+V"), t("menu_select_all", "Ctrl+A"), "-",
       t("menu_find_replace", "Ctrl+F")},
      {t("menu_view"), t("menu_toggle_theme", "Ctrl+D")},
      {t("menu_tools"), t("menu_batch_process", "F5"), t("menu_clear_queue")},
      {t("menu_help"), t("menu_user_guide", "F1"), t("menu_credits"), "-", t("menu_about")},
  };
}

// Finds an item by its translated label, comparing only the part before the tab, so "Copy\tCtrl+C"
// would match a label of "Copy". The lookup uses the current language, which must be the one the
// menu is labelled in. A key with no item in this menu gives nullptr, and the callers trigger the
// result directly.
QAction* item_of(QMenu* menu, const char* key) {
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->text().section('\t', 0, 0) == QString::fromStdString(i18n.get(key)))
      return action;
  return nullptr;
}

// Counts the visible windows of type T anywhere below root, since findChildren searches
// recursively. Windows that are hidden but not yet deleted remain children and are left out of the
// count.
template <typename T>
int open_windows(QWidget* root) {
  int count = 0;
  for (T* window : root->findChildren<T*>())
    if (window->isVisible()) ++count;
  return count;
}

// Shows the window and waits for it to become active, because keyboard focus and shortcuts depend
// on the active window. Returns false if activation does not arrive within Qt's default timeout.
bool show_active(KelvaroProApp* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. A slot
// ending in _data supplies the rows for the test of the same name, which then runs once per row.
// Tests build their own main window, but language, appearance and clipboard are shared by the
// whole process.
class MenusTest : public QObject {
  Q_OBJECT

 private slots:
  // Language and appearance outlive any single window, so each test, and each data row, sets the
  // starting point that its expected texts and theme checks assume.
  void init() {
    i18n.set_language("en");
    ui::Appearance::set_appearance_mode("Light");
  }
  // A failed QCOMPARE or QVERIFY returns from the test at once, so resetting at the end of a test
  // body could be skipped. This slot runs in that case too.
  void cleanup() {
    i18n.set_language("en");
    ui::Appearance::set_appearance_mode("Light");
  }

  // ---------------------------------------------------------------- menus
  void menus_in_every_language() {
    WindowUnderTest w;
    QMenuBar* bar = w->menuBar();
    QCOMPARE(w->app_menu_bar->menubar, bar);
    QCOMPARE(menu_layout(bar), expected_layout());
    // The bar is fetched once, before the loop, so a language change has to relabel the bar
    // already on screen. English comes last to check the way back as well.
    for (const char* code : {"fr", "de", "pt", "en"}) {
      i18n.set_language(code);
      QCOMPARE(menu_layout(bar), expected_layout());
    }
    for (QMenu* menu : {w->app_menu_bar->menu_arquivo, w->app_menu_bar->menu_editar, w->app_menu_bar->menu_exibir,
                        w->app_menu_bar->menu_ferramentas, w->app_menu_bar->menu_ajuda})
      QVERIFY(!menu->isTearOffEnabled());
  }

  // ---------------------------------------------------------------- shortcuts
  void each_shortcut_runs_its_command() {
    // One directory serves all cases in both focus rounds and is removed with its files when the
    // test ends. The cases capture it by reference, so it must be declared before them.
    QTemporaryDir dir;
    // One row of the shortcut table. An empty prepare means there is nothing to set up; otherwise
    // it runs before the window is shown. The done check runs directly after the key press, so the
    // command's effect must be visible without further waiting.
    struct Case {
      const char* name;
      int key;
      Qt::KeyboardModifiers modifiers;
      std::function<void(WindowUnderTest&)> prepare;
      std::function<bool(WindowUnderTest&)> done;
    };
    // True only if exactly one save dialog was requested and it had this title, so a shortcut that
    // fires twice fails as surely as one that does nothing.
    const auto save_dialogs = [](WindowUnderTest& w, const std::string& title) {
      const auto calls = w.dialogs->of_kind("save_file");
      return calls.size() == 1 && calls[0].title == title;
    };
    const std::vector<Case> cases{
        {"Ctrl+N",
         Qt::Key_N,
         Qt::ControlModifier,
         {},
         [](WindowUnderTest& w) {
           return qs(w->windowTitle()) == i18n.get("app_title") + " - " + i18n.get("new_project");
         }},
        {"Ctrl+O",
         Qt::Key_O,
         Qt::ControlModifier,
         {},
         [](WindowUnderTest& w) {
           const auto calls = w.dialogs->of_kind("open_file");
           return calls.size() == 1 && calls[0].title == i18n.get("open_project_title");
         }},
        {"Ctrl+S saves to the named file", Qt::Key_S, Qt::ControlModifier,
         [&](WindowUnderTest& w) {
           // Giving the project a path in advance is what lets Ctrl+S write without asking for a
           // file name.
           w->state().set_active_project_path((fs::path(dir.path().toStdString()) / "p.vpro").string());
         },
         [&](WindowUnderTest& w) {
           // Both halves matter: no save dialog was requested, and the file really was written to
           // the preset path.
           return w.dialogs->of_kind("save_file").empty() && fs::exists(fs::path(dir.path().toStdString()) / "p.vpro");
         }},
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier,
         [&](WindowUnderTest& w) {
           // A path is set here too, so this case tells "save as" apart from plain save: the
           // dialog must appear although a target is already known.
           w->state().set_active_project_path((fs::path(dir.path().toStdString()) / "q.vpro").string());
         },
         [&](WindowUnderTest& w) {
           // The dialog must have been requested and the preset path left unwritten; a shortcut
           // that fell through to plain save would create q.vpro.
           return save_dialogs(w, i18n.get("save_project_title")) &&
                  !fs::exists(fs::path(dir.path().toStdString()) / "q.vpro");
         }},
        {"Ctrl+E", Qt::Key_E, Qt::ControlModifier,
         [](WindowUnderTest& w) { w->tab_editor_view->set_editor_text("some text"); },
         [&](WindowUnderTest& w) { return save_dialogs(w, i18n.get("export_as")); }},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, {}, [](WindowUnderTest& w) { return w->_closing; }},
        {"Ctrl+F",
         Qt::Key_F,
         Qt::ControlModifier,
         {},
         [](WindowUnderTest& w) { return open_windows<ui::FindReplaceDialog>(w.window) == 1; }},
        {"F5",
         Qt::Key_F5,
         Qt::NoModifier,
         {},
         [](WindowUnderTest& w) {
           // The queue is empty in a new window, so the message about no pending files is the sign
           // that batch processing was invoked.
           const auto calls = w.dialogs->of_kind("info");
           return calls.size() == 1 && calls[0].message == i18n.get("no_pending_files");
         }},
        {"F1",
         Qt::Key_F1,
         Qt::NoModifier,
         {},
         [](WindowUnderTest& w) { return open_windows<ui::HelpDialog>(w.window) == 1; }},
        {"Ctrl+D",
         Qt::Key_D,
         Qt::ControlModifier,
         {},
         [](WindowUnderTest& w) { return ui::Appearance::resolved_mode() == "Dark" && w->state().project_dirty(); }},
    };
    // with the focus in the editor's text box and in a settings field
    for (const bool in_editor : {true, false}) {
      for (const Case& c : cases) {
        // The Ctrl+D case leaves the appearance dark. Without this reset, the toggle in the second
        // focus round would start from dark and end in light, failing its check.
        ui::Appearance::set_appearance_mode("Light");
        // A new window for every case keeps recorded dialogs, open child windows and dirty flags
        // from leaking into the next check.
        WindowUnderTest w;
        if (c.prepare) c.prepare(w);
        QVERIFY(show_active(w.window));
        QWidget* focus = nullptr;
        if (in_editor) {
          // The editor sits on tab 1 and the settings on tab 2. The tab has to be shown first,
          // because a widget on a hidden page cannot take the focus.
          w->tabview->setCurrentIndex(1);
          focus = w->tab_editor_view->txt_editor;
        } else {
          w->tabview->setCurrentIndex(2);
          focus = w->tab_config_view->cb_theme;
        }
        focus->setFocus();
        // Confirms that the focus really moved; otherwise the two rounds could send their keys to
        // the same place and prove nothing about the focused widget.
        QCOMPARE(QApplication::focusWidget(), focus);
        // Read after prepare, so that text placed there, such as "some text" for Ctrl+E, counts as
        // the unchanged state.
        const std::string before = w->tab_editor_view->editor_text();
        QTest::keyClick(focus, static_cast<Qt::Key>(c.key), c.modifiers);
        QVERIFY2(c.done(w), c.name);
        // No bound key may alter the text, for instance by being typed into the box as well. The
        // comparison is skipped once the window is closing, as after Ctrl+Q.
        if (!w->_closing) QCOMPARE(w->tab_editor_view->editor_text(), before);
      }
    }
  }

  void f1_twice_opens_two_help_windows() {
    WindowUnderTest w;
    QVERIFY(show_active(w.window));
    QTest::keyClick(w.window, Qt::Key_F1);
    // The first help window must be on screen before the main window is activated again, or its
    // late appearance could take the activation back before the second key press.
    QVERIFY(QTest::qWaitForWindowExposed(w->findChildren<ui::HelpDialog*>().front()));
    // the user comes back to the main window (the help window stays open, on top)
    QApplication::setActiveWindow(w.window);
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w.window));
    QTest::keyClick(w.window, Qt::Key_F1);
    // Each press opens a window of its own; the one already open is not reused.
    QCOMPARE(open_windows<ui::HelpDialog>(w.window), 2);
  }

  void keys_not_bound_stay_with_the_text_box() {
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1"), false);
    w->select_result("r1");
    QVERIFY(show_active(w.window));
    w->tabview->setCurrentIndex(1);
    QPlainTextEdit* box = w->tab_editor_view->txt_editor;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);  // the box selects all
    // selectedText() returns paragraph breaks as U+2029 while toPlainText() returns newlines, so
    // this direct comparison works only for one-line text, which the single segment provides.
    QCOMPARE(box->textCursor().selectedText(), box->toPlainText());
    QVERIFY(w.dialogs->calls.empty());
  }

  // Ctrl+Z in the editor takes an edit back; the redo key the Edit menu shows (Ctrl+Y) and the
  // platform's own (Ctrl+Shift+Z) bring it back and mark it as a change.
  void undo_and_redo_keys_in_the_editor_data() {
    // The key and modifiers travel as plain ints, which QFETCH handles without registering extra
    // types; the test converts them back to Qt's types.
    QTest::addColumn<int>("redo_key");
    QTest::addColumn<int>("redo_modifiers");
    QTest::newRow("Ctrl+Y (the menu's)") << int(Qt::Key_Y) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
  }
  void undo_and_redo_keys_in_the_editor() {
    QFETCH(int, redo_key);
    QFETCH(int, redo_modifiers);
    const auto key = static_cast<Qt::Key>(redo_key);
    const auto modifiers = Qt::KeyboardModifiers(redo_modifiers);
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1"), false);
    w->select_result("r1");
    QVERIFY(show_active(w.window));
    w->tabview->setCurrentIndex(1);
    QPlainTextEdit* box = w->tab_editor_view->txt_editor;
    box->setFocus();
    // With the cursor at the end, the typed "!" is appended, so the expected text is simply the
    // shown text plus "!".
    box->moveCursor(QTextCursor::End);
    const QString shown = box->toPlainText();
    QTest::keyClicks(box, QStringLiteral("!"));
    QCOMPARE(box->toPlainText(), shown + "!");

    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), shown);
    // Typing and undoing have already touched the flags. Clearing both here means that the checks
    // after the redo key can be satisfied only by the redo itself.
    w->state().set_project_dirty(false);
    w->state().set_editor_dirty(false);
    QTest::keyClick(box, key, modifiers);
    QCOMPARE(box->toPlainText(), shown + "!");
    QVERIFY(w->state().project_dirty());
    QVERIFY(w->state().editor_is_dirty());
    // nothing left to redo: a second press changes nothing
    QTest::keyClick(box, key, modifiers);
    QCOMPARE(box->toPlainText(), shown + "!");
    QVERIFY(w.dialogs->calls.empty());
  }

  // ---------------------------------------------------------------- edit commands
  void edit_commands_on_the_editor() {
    WindowUnderTest w;
    ui::AppMenuBar* menus = w->app_menu_bar;
    QPlainTextEdit* box = w->tab_editor_view->txt_editor;
    QClipboard* clipboard = QApplication::clipboard();
    w->state().store_result("r1", make_result("r1"), false);
    w->select_result("r1");
    w->tabview->setCurrentIndex(0);  // another tab is shown: the commands still act on the editor
    const QString shown = box->toPlainText();

    // undo with nothing to undo: nothing changes, nothing is marked
    menus->_undo();
    QCOMPARE(box->toPlainText(), shown);
    QVERIFY(!w->state().project_dirty());
    QVERIFY(!w->state().editor_is_dirty());

    // cut without a selection: text and clipboard stay
    clipboard->setText("kept");
    menus->_cut();
    QCOMPARE(clipboard->text(), QString("kept"));
    QCOMPARE(box->toPlainText(), shown);
    QVERIFY(!w->state().project_dirty());

    // select all: the whole text, no flag changes
    menus->_select_all();
    QCOMPARE(box->textCursor().selectedText(), shown);
    QVERIFY(!w->state().project_dirty());
    QVERIFY(!w->state().editor_is_dirty());

    // paste with a selection: inserted at the cursor, the selection keeps its text
    box->setPlainText("hello world");
    w->_sync_current_editor_state();
    // Cleared after the direct text change and the sync, so that the dirty checks below are
    // answered by the paste alone.
    w->state().set_project_dirty(false);
    w->state().set_editor_dirty(false);
    QTextCursor selection(box->document());
    // The anchor is at 0 and the cursor at 5, the end of "hello". Inserting "XY" at 5 gives
    // "helloXY world", and the selection still spans 0 to 5.
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    box->setTextCursor(selection);
    clipboard->setText("XY");
    menus->_paste();
    QCOMPARE(box->toPlainText(), QString("helloXY world"));
    QCOMPARE(box->textCursor().selectedText(), QString("hello"));
    QVERIFY(w->state().project_dirty());
    QVERIFY(w->state().editor_is_dirty());
    // the same with the cursor at the selection's start
    selection = QTextCursor(box->document());
    // In "helloXY world" the word "world" spans 8 to 13. Anchoring at 13 and moving to 8 puts the
    // cursor at the front, so "XY" goes in before the word and the selection must shift to 10 to
    // 15 to keep covering "world".
    selection.setPosition(13);
    selection.setPosition(8, QTextCursor::KeepAnchor);
    box->setTextCursor(selection);
    menus->_paste();
    QCOMPARE(box->toPlainText(), QString("helloXY XYworld"));
    QCOMPARE(box->textCursor().selectedText(), QString("world"));

    // cut with a selection: onto the clipboard, out of the text, marked
    w->state().set_project_dirty(false);
    w->state().set_editor_dirty(false);
    // Works on the selection the paste left behind, "world" at 10 to 15, so this step depends on
    // the previous one and leaves "helloXY XY".
    menus->_cut();
    QCOMPARE(clipboard->text(), QString("world"));
    QCOMPARE(box->toPlainText(), QString("helloXY XY"));
    QVERIFY(w->state().project_dirty());
    QVERIFY(w->state().editor_is_dirty());

    // undo and redo of a real edit
    w->state().set_project_dirty(false);
    // One undo takes back the cut alone: "world" returns while both pasted "XY" stay. The redo
    // then removes the word again.
    menus->_undo();
    QCOMPARE(box->toPlainText(), QString("helloXY XYworld"));
    QVERIFY(w->state().project_dirty());
    menus->_redo();
    QCOMPARE(box->toPlainText(), QString("helloXY XY"));

    // paste of an empty clipboard does nothing
    clipboard->clear();
    w->state().set_project_dirty(false);
    menus->_paste();
    QCOMPARE(box->toPlainText(), QString("helloXY XY"));
    QVERIFY(!w->state().project_dirty());
  }

  // Triggers the menu actions themselves, found by their labels, so the connection from each item
  // to its command is tested and not just the command.
  void menu_items_run_their_commands() {
    WindowUnderTest w;
    ui::AppMenuBar* menus = w->app_menu_bar;
    w->tab_editor_view->set_editor_text("copy me");
    item_of(menus->menu_editar, "menu_copy")->trigger();
    // Nothing was selected in this test, so Copy is expected to put the whole editor text on the
    // clipboard.
    QCOMPARE(QApplication::clipboard()->text(), QString("copy me"));
    QCOMPARE(w.dialogs->of_kind("info").back().message, i18n.get("copied_success"));

    item_of(menus->menu_ajuda, "menu_credits")->trigger();
    // Triggered twice on purpose: each trigger opens another About window, so two are expected
    // below next to the single Credits window.
    item_of(menus->menu_ajuda, "menu_about")->trigger();
    item_of(menus->menu_ajuda, "menu_about")->trigger();
    QCOMPARE(open_windows<ui::CreditsDialog>(w.window), 1);
    QCOMPARE(open_windows<ui::AboutDialog>(w.window), 2);

    item_of(menus->menu_exibir, "menu_toggle_theme")->trigger();
    QCOMPARE(ui::Appearance::resolved_mode(), std::string("Dark"));
    // The theme box in the settings must follow a change made through the menu, or the two would
    // show different modes.
    QCOMPARE(qs(w->tab_config_view->cb_theme->currentText()), std::string("Dark"));

    // the find window changes the editor and reports the change
    w->state().store_result("r1", make_result("r1"), false);
    w->select_result("r1");
    item_of(menus->menu_editar, "menu_find_replace")->trigger();
    auto* find = w->findChildren<ui::FindReplaceDialog*>().front();
    find->entry_find->setText("world");
    find->entry_replace->setText("there");
    QTest::mouseClick(find->btn_replace_all, Qt::LeftButton);
    // Only the matched word changes; the time prefix made from the segment's 0 s and 1 s stays in
    // place.
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello there"));
    QVERIFY(w->state().editor_is_dirty());
    QVERIFY(w->state().project_dirty());

    item_of(menus->menu_arquivo, "menu_close_proj")->trigger();
    QCOMPARE(qs(w->windowTitle()), i18n.get("app_title") + " - " + i18n.get("new_project"));
  }

  // ---------------------------------------------------------------- message boxes
  void message_boxes_open_above_the_window_that_caused_them_data() {
    // The value selects the branch in the test body: "find" and "consent" are compared by name,
    // and any other value, here "help", takes the last branch.
    QTest::addColumn<QString>("source");
    QTest::newRow("not found, from the find window") << "find";
    QTest::newRow("consent missing, from the translation window") << "consent";
    QTest::newRow("copied, from the main window while a Help window is active") << "help";
  }
  void message_boxes_open_above_the_window_that_caused_them() {
    QFETCH(QString, source);
    // the program's own message boxes, not scripted ones
    QPointer<KelvaroProApp> app = new KelvaroProApp(nullptr, WindowUnderTest::fake_backend());
    // Runs on every way out, including a failed check. The QPointer turns null if the window has
    // already been deleted, which avoids destroying it twice. Deletions queued with deleteLater()
    // are then carried out at once, so no window of this row survives into the next.
    const auto teardown = qScopeGuard([&] {
      if (app) app->destroy();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    // each window is made active only once the one shown before it has settled
    const auto make_active = [](QWidget* window) {
      QTest::qWaitForWindowExposed(window);
      window->activateWindow();
      return QTest::qWaitForWindowActive(window) && QApplication::activeWindow() == window;
    };
    app->show();
    QVERIFY(make_active(app));
    app->state().store_result("r1", make_result("r1"), false);
    app->select_result("r1");

    // every box that opens is looked at and closed
    struct Seen {
      // The box's properties are copied while it is open, because the box may be gone by the time
      // they are checked. The owner is kept only for comparing pointers.
      QString text;
      bool visible = false;
      bool on_top = false;
      QWidget* owner = nullptr;
    };
    std::vector<Seen> seen;
    // A modal box can hold up the code that opened it by running its own event loop. A timer still
    // fires inside that loop, so it can inspect and close the box where the test body could not.
    // It is declared after the list it fills, so it is destroyed first and cannot write to a dead
    // list.
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, [&] {
      // activeModalWidget() is null while nothing modal is open, and other kinds of modal window
      // fail the cast; in both cases the tick does nothing.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back({box->text(), box->isVisible(), box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                        box->parentWidget()});
        box->done(QMessageBox::Ok);
      }
    });
    closer.start();

    // The window expected to own the box; each branch replaces it with the child window that is
    // active when the message is raised.
    QWidget* cause = app;
    std::string expected;
    if (source == "find") {
      item_of(app->app_menu_bar->menu_editar, "menu_find_replace")->trigger();
      auto* find = app->findChildren<ui::FindReplaceDialog*>().front();
      QVERIFY(make_active(find));
      find->entry_find->setText("absent");
      QTest::mouseClick(find->btn_find_next, Qt::LeftButton);
      cause = find;
      expected = config::fill_placeholders(i18n.get("not_found"), {{"term", "absent"}});
    } else if (source == "consent") {
      app->tab_editor_view->btn_translate->click();
      auto* consent = app->findChildren<ui::TranslationWindow*>().front();
      QVERIFY(make_active(consent));
      // Translation is started without giving consent first, which has to produce the consent
      // message above the translation window.
      QTest::mouseClick(consent->btn_start_translation, Qt::LeftButton);
      cause = consent;
      expected = i18n.get("privacy_consent");
    } else {
      item_of(app->app_menu_bar->menu_ajuda, "menu_user_guide")->trigger();
      // the main window speaks while the user reads the Help window
      auto* help = app->findChildren<ui::HelpDialog*>().front();
      QVERIFY(make_active(help));
      // The call goes to the main window while Help is active, so the box is expected to belong to
      // Help, the window the user is looking at.
      app->copy_editor_text();
      cause = help;
      expected = i18n.get("copied_success");
    }
    // Keeps processing events until the timer has recorded a box, and fails on timeout. It has to
    // come first, since the checks below read seen[0].
    QTRY_COMPARE(seen.size(), std::size_t(1));
    QCOMPARE(qs(seen[0].text), expected);
    QVERIFY(seen[0].visible);
    QCOMPARE(seen[0].owner, cause);
    QVERIFY(seen[0].on_top);
  }
};

// Generates a main() that creates the QApplication the widgets need and runs the slots above. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(MenusTest)
#include "test_menus.moc"
