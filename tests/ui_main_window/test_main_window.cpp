// The main window: event pump, change tracking, settings, appearance,
// language switching, the exit request, teardown, title bar and tooltips.

#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtTest>

#include <spdlog/sinks/ostream_sink.h>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/engine.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/ui/components/hardware_notes.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/components/nav_bar.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/components/tooltip.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
using ui::KelvaroProApp;

namespace {

// One segment is enough for the editor to have a timestamped line. The text gets a leading space,
// which the expected "[00:00 - 00:01] hello" no longer has, and the end of 1.5 s shows as 00:01,
// so callers that read the editor also check trimming and the dropped fraction.
core::TranscriptionResult make_result(const std::string& id, const std::string& text) {
  core::TranscriptionResult result;
  result.id = id;
  result.display_name = id + ".wav (/tmp)";
  result.segments = {{0.0, 1.5, " " + text}};
  result.language = "en";
  return result;
}

}  // namespace

// Qt Test runs each private slot as a test function; a slot ending in _data fills the table for
// the slot it is named after. The log stream, the interface language and the appearance are shared
// by the whole process, so what one test changes is seen by the next unless init() or the test
// itself puts it back.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::ostringstream _log;

 private slots:
  // Runs once, before the first test. The sink keeps a reference to _log, not a copy, so the
  // stream has to live as long as anything may log. The formatter is set before the sink is
  // attached, so no line reaches the stream in another layout.
  void initTestCase() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(_log);
    sink->set_formatter(config::make_log_formatter());
    config::add_root_sink(sink);
  }
  // Runs before each test function, and before each row of one with data. It resets the language
  // and the forced system mode but not the chosen appearance mode, which is why tests that choose
  // one set "Light" again at their end.
  void init() {
    i18n.set_language("en");
    ui::Appearance::override_system_mode(std::nullopt);
    // Empties the captured text, so a message found by a log check was written during the current
    // test.
    _log.str("");
  }

  // ---------------------------------------------------------------- construction
  void construction_builds_the_window_in_its_initial_state() {
    WindowUnderTest w;
    QCOMPARE(qs(w->windowTitle()), i18n.get("app_title"));
    QCOMPARE(w->minimumSize(), QSize(880, 640));
    QCOMPARE(w->tabview->count(), 3);
    QCOMPARE(qs(ui::shown_caption(w->tabview->tabText(0))), i18n.get("tab_queue"));
    QCOMPARE(qs(ui::shown_caption(w->tabview->tabText(1))), i18n.get("tab_editor"));
    QCOMPARE(qs(ui::shown_caption(w->tabview->tabText(2))), i18n.get("tab_config"));
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Ready."));
    QCOMPARE(qs(w->lbl_dev->text()), "Developed by: " + std::string(config::APP_AUTHOR));
    QVERIFY(!w->_initializing);
    QVERIFY(!w->state().project_dirty());
    QVERIFY(!w->state().editor_is_dirty());
    QVERIFY(!w->state().is_processing());
    // no polling timer: a post asks for one queued turn of the drain
    QVERIFY(!w->_event_queue->wake_pending());
    // An empty callable will do, since the post alone must raise the flag. Control does not go
    // back to the event loop before the next line, so the requested turn is still outstanding when
    // it is read.
    w->_safe_call([] {});
    QVERIFY(w->_event_queue->wake_pending());
    QCOMPARE(ui::Appearance::resolved_mode(), std::string("Light"));
    QVERIFY(i18n.has_listener(w.window.data()));
    QVERIFY(w->app_menu_bar != nullptr);

    // the twelve variables, their defaults and their order
    const auto variables = w->_config_variables();
    QCOMPARE(variables.size(), std::size_t(12));
    // The entries are compared by address, which shows that the list points at the window's own
    // state and not at copies. std::get throws when an entry holds the other kind of variable, so
    // the types are checked too.
    QCOMPARE(std::get<KelvaroProApp::TextVar*>(variables[0]), &w->state().var_engine);
    QCOMPARE(std::get<KelvaroProApp::BoolVar*>(variables[11]), &w->state().var_fmt_json);
    // The default depends on the build: faster-whisper where it is available, otherwise
    // openai-whisper.
    QCOMPARE(w->state().var_engine.get(),
             std::string(config::HAS_FASTER_WHISPER ? "faster-whisper" : "openai-whisper"));
    QCOMPARE(w->state().var_model.get(), std::string("base"));
    QCOMPARE(w->state().var_device.get(), std::string("auto"));
    QCOMPARE(w->state().var_compute.get(), std::string("int8"));
    QCOMPARE(w->state().var_language.get(), std::string("auto"));
    QVERIFY(w->state().var_timestamps.get());
    QVERIFY(w->state().var_fmt_txt.get());
    // The default for docx follows what the exporter reports as available, while txt starts on and
    // the other four formats start off whatever the build has.
    QCOMPARE(w->state().var_fmt_docx.get(), core::HAS_DOCX());
    QVERIFY(!w->state().var_fmt_pdf.get() && !w->state().var_fmt_srt.get() && !w->state().var_fmt_vtt.get() &&
            !w->state().var_fmt_json.get());
    // The snapshot holds engine, model, device and compute type in that order. These are the four
    // settings whose change clears the cache in change_tracking.
    QCOMPARE(w->_last_model_config, (std::vector<std::string>{w->state().var_engine.get(), "base", "auto", "int8"}));
  }

  // ---------------------------------------------------------------- building blocks
  void observable_var_notifies_every_write() {
    ui::ObservableVar<std::string> var("a");
    int calls = 0;
    // The returned id is the handle for removing the watcher later. The callback takes no value,
    // so a watcher that needs the new one has to read the variable.
    const auto id = var.add_watcher([&] { ++calls; });
    var.set("a");  // an equal value is still a write
    var.set("b");
    QCOMPARE(calls, 2);
    QCOMPARE(var.get(), std::string("b"));
    var.remove_watcher(id);
    // The value still changes after the removal, but the counter stays at the 2 reached by the
    // first two writes.
    var.set("c");
    QCOMPARE(calls, 2);
  }

  // The callables run on this thread after the posting threads have ended, so the vector they fill
  // needs no lock. How the four threads interleave is left open; the order is checked per thread.
  void event_queue_keeps_each_threads_order_and_drops_after_close() {
    ui::WorkerEventQueue queue;
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&queue, &seen, t] {
        // The thread number and the index are captured by value because the callable runs long
        // after the loop that made it has moved on.
        for (int i = 0; i < 1000; ++i) queue.post([&seen, t, i] { seen.emplace_back(t, i); });
      });
    // Joining first makes the count exact: 4 threads with 1000 posts each give 4000.
    for (auto& thread : threads) thread.join();
    QCOMPARE(queue.size(), std::size_t(4000));
    while (auto next = queue.try_take()) (*next)();
    QCOMPARE(seen.size(), std::size_t(4000));
    // Starting at -1 lets index 0 pass the strict comparison. Strictly rising indexes below 1000
    // in four threads, with 4000 entries in total, leave no room for a lost or repeated callable.
    std::vector<int> last(4, -1);
    for (const auto& [t, i] : seen) {
      QVERIFY(i > last[static_cast<std::size_t>(t)]);
      last[static_cast<std::size_t>(t)] = i;
    }
    // This callable is left in the queue on purpose, so that close() has something to drop: the
    // size must go from 1 to 0.
    QVERIFY(queue.post([] {}));
    queue.close();
    QCOMPARE(queue.size(), std::size_t(0));
    // After close() a post returns false and stores nothing, so a thread that is late learns that
    // its callable will not run.
    QVERIFY(!queue.post([] {}));
    QVERIFY(!queue.try_take());
  }

  // ---------------------------------------------------------------- pump
  void pump_runs_at_most_200_per_turn_in_posting_order() {
    WindowUnderTest w;
    std::vector<int> ran;
    // With a limit of 200 per turn, 450 callables need three turns of 200, 200 and 50. The drain
    // is called directly below, so each turn can be counted without the event loop.
    for (int i = 0; i < 450; ++i) w->_safe_call([&ran, i] { ran.push_back(i); });
    w->_drain_worker_events();
    QCOMPARE(ran.size(), std::size_t(200));
    // 250 callables are still waiting here. Without a new request they would stay in the queue
    // until some later post asked for a turn.
    QVERIFY(w->_event_queue->wake_pending());  // the next turn is asked for
    w->_drain_worker_events();
    QCOMPARE(ran.size(), std::size_t(400));
    w->_drain_worker_events();
    QCOMPARE(ran.size(), std::size_t(450));
    // The order must also hold across the borders between turns, such as from 199 to 200.
    for (int i = 0; i < 450; ++i) QCOMPARE(ran[static_cast<std::size_t>(i)], i);
    QVERIFY(!w->_event_queue->wake_pending());  // nothing left, no turn asked for
  }

  void pump_logs_a_failing_callable_and_runs_the_next() {
    WindowUnderTest w;
    std::vector<std::string> ran;
    w->_safe_call([&] { ran.push_back("first"); });
    w->_safe_call([] { throw std::runtime_error("boom no evento"); });
    // An int does not derive from std::exception, so a handler for that type alone would let it
    // escape the drain and "after" would never run.
    w->_safe_call([] { throw 42; });
    w->_safe_call([&] { ran.push_back("after"); });
    // Neither exception may leave this call; one that did would fail the test here.
    w->_drain_worker_events();
    QCOMPARE(ran, (std::vector<std::string>{"first", "after"}));
    const std::string log = _log.str();
    // The level and logger name are part of the searched text, so this also relies on the
    // formatter installed in initTestCase().
    QVERIFY(log.find("ERROR kelvaro_pro.ui.main_window: Falha ao processar evento da thread de trabalho") !=
            std::string::npos);
    // The text of the exception has to reach the log as well, not just the fixed message.
    QVERIFY(log.find("boom no evento") != std::string::npos);
  }

  void pump_drains_what_background_threads_post() {
    WindowUnderTest w;
    std::vector<int> ran;
    // The context is fetched on this thread and copied into the worker, which then posts through
    // its own copy and has no need to call the window.
    auto context = w->_worker_context();
    std::thread([context] {
      // The posting thread just passes the pointer along; setProperty runs later, on the window's
      // thread, when the queue is drained.
      for (int i = 0; i < 300; ++i) context.post([app = context.app, i] { app->setProperty("last", i); });
    }).join();
    // The worker has been joined, so all 300 callables are waiting before the event loop turns.
    // That is more than one turn of 200, so reaching 299 needs the drain to ask for a second turn
    // through the real event loop. QTRY_COMPARE keeps processing events until the value matches or
    // its time runs out.
    QTRY_COMPARE(w->property("last").toInt(), 299);
    QCOMPARE(w->_event_queue->size(), std::size_t(0));
  }

  void nothing_posted_runs_after_teardown() {
    bool ran = false;
    auto dialogs = std::make_shared<kp_test::ScriptedDialogs>();
    // The window is created without the fixture because this test follows it up to its deletion.
    // QPointer does not own the window; it turns null once the object is gone.
    QPointer<KelvaroProApp> window = new KelvaroProApp(dialogs, WindowUnderTest::fake_backend());
    // Taken before destroy(), because its queue and cancel event are still used afterwards, as by
    // a worker that outlives the window.
    auto context = window->_worker_context();
    window->_safe_call([&] { ran = true; });  // queued before, never run
    window->destroy();
    QVERIFY(window->_closing);
    QVERIFY(!window->_event_queue->wake_pending());
    window->_safe_call([&] { ran = true; });
    // Posts from a second thread, as a worker still busy during teardown would. The join completes
    // the post before the checks and keeps the reference to the local flag valid for as long as
    // the thread runs.
    std::thread([context, &ran] { context.post([&ran] { ran = true; }); }).join();
    QVERIFY(context.queue->closed());
    QCOMPARE(context.queue->size(), std::size_t(0));
    // Teardown also sets the cancel event, so a worker that looks at it can stop early.
    QVERIFY(context.cancel->is_set());
    // The deletion is deferred, which is why the members could still be read after destroy().
    // Sending the DeferredDelete events here makes it happen at a known point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
    // Gives a turn that was requested before teardown its chance to arrive. It must neither run a
    // callable nor reach the deleted window.
    QCoreApplication::processEvents();
    QVERIFY(!ran);
  }

  void teardown_releases_resources_once_and_removes_the_listener() {
    WindowUnderTest w;
    // Used purely as the key under which the window registered its language listener.
    KelvaroProApp* raw = w.window.data();
    QCOMPARE(w.cache_clears, 0);
    w->destroy();
    QCOMPARE(w.cache_clears, 1);
    QVERIFY(w->_resources_released);
    QVERIFY(!i18n.has_listener(raw));
    // The object still exists, since its deletion waits for the event loop, so a second call is
    // possible. It must find the release already done and leave the count at 1.
    w->destroy();
    QCOMPARE(w.cache_clears, 1);
    // a language change after teardown reaches nothing
    i18n.set_language("de");
    i18n.set_language("en");
  }

  // ---------------------------------------------------------------- change tracking
  void change_tracking_data() {
    // The number is an index into the steps vector of change_tracking(). The two lists must keep
    // the same order, so a new case needs an entry in both at the same position.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<int>("cache_clears");
    // Writing the same value notifies and marks the project, but engine, model, device and compute
    // type stay as they were, so the cache is kept.
    QTest::newRow("equal value written") << 0 << true << 0;
    QTest::newRow("audio language") << 1 << true << 0;
    QTest::newRow("timestamps") << 2 << true << 0;
    QTest::newRow("output format") << 3 << true << 0;
    QTest::newRow("model size") << 4 << true << 1;
    QTest::newRow("engine") << 5 << true << 1;
    QTest::newRow("device") << 6 << true << 1;
    QTest::newRow("precision") << 7 << true << 1;
    // The cache is expected to be cleared even while the processing flag is up.
    QTest::newRow("model size while a batch runs") << 8 << true << 1;
    // From base to tiny and back to base are two changes, each compared with the value before it,
    // so the cache is cleared twice although the setting ends where it began.
    QTest::newRow("model size back and forth") << 9 << true << 2;
    QTest::newRow("write while initializing") << 10 << false << 0;
    QTest::newRow("View menu appearance toggle") << 11 << true << 0;
    QTest::newRow("appearance chosen in settings tab") << 12 << true << 0;
    QTest::newRow("appearance chosen while initializing") << 13 << false << 0;
    QTest::newRow("interface language changed") << 14 << true << 0;
    // Unlike an equal write to a variable, choosing the language already in use does not count as
    // a change.
    QTest::newRow("same interface language chosen") << 15 << false << 0;
    QTest::newRow("entry added") << 16 << true << 0;
    QTest::newRow("entry added without mark") << 17 << false << 0;
    QTest::newRow("entry removed") << 18 << true << 0;
    // Clearing marks the project even when there was nothing to remove.
    QTest::newRow("empty queue cleared") << 19 << true << 0;
    QTest::newRow("queue cleared without mark") << 20 << false << 0;
    // Text typed with no result selected belongs to no result, so the project has nothing to save.
    QTest::newRow("edit without a selected result") << 21 << false << 0;
    QTest::newRow("edit with a selected result") << 22 << true << 0;
  }

  void change_tracking() {
    QFETCH(int, row);
    QFETCH(bool, dirty);
    QFETCH(int, cache_clears);
    // Declared before the window, so the folder with the media file is removed after the window is
    // gone.
    QTemporaryDir dir;
    const std::string media = (std::filesystem::path(dir.path().toStdString()) / "a.wav").string();
    kp_test::write_file(media);
    WindowUnderTest w;
    // The entries stand in the order of the row numbers from change_tracking_data(). Those that
    // capture the media path do so by reference, which holds because the chosen step runs inside
    // this function.
    const std::vector<std::function<void(KelvaroProApp&)>> steps{
        [](KelvaroProApp& a) { a.state().var_model.set(a.state().var_model.get()); },
        [](KelvaroProApp& a) { a.state().var_language.set("pt"); },
        [](KelvaroProApp& a) { a.state().var_timestamps.set(false); },
        [](KelvaroProApp& a) { a.state().var_fmt_srt.set(true); },
        [](KelvaroProApp& a) { a.state().var_model.set("small"); },
        [](KelvaroProApp& a) { a.state().var_engine.set("openai-whisper"); },
        [](KelvaroProApp& a) { a.state().var_device.set("cpu"); },
        [](KelvaroProApp& a) { a.state().var_compute.set("float32"); },
        [](KelvaroProApp& a) {
          // No batch is started; the flag alone is up during the write, and it is lowered again
          // before the checks.
          a.state().set_processing(true);
          a.state().var_model.set("tiny");
          a.state().set_processing(false);
        },
        [](KelvaroProApp& a) {
          a.state().var_model.set("tiny");
          a.state().var_model.set("base");
        },
        [](KelvaroProApp& a) {
          // Raises the flag by hand around the write to get the state of a window under
          // construction, where writes of initial values must not count as changes by the user.
          a._initializing = true;
          a.state().var_model.set("tiny");
          a._initializing = false;
        },
        [](KelvaroProApp& a) { a.toggle_theme(); },
        [](KelvaroProApp& a) { a.tab_config_view->_on_change_theme("Dark"); },
        [](KelvaroProApp& a) {
          a._initializing = true;
          a.tab_config_view->_on_change_theme("Dark");
          a._initializing = false;
        },
        [](KelvaroProApp& a) { a.tab_config_view->_on_change_ui_language("Deutsch"); },
        [](KelvaroProApp& a) { a.tab_config_view->_on_change_ui_language("English"); },
        [&](KelvaroProApp& a) { a.add_file_to_queue(media); },
        [&](KelvaroProApp& a) { a.add_file_to_queue(media, std::nullopt, false); },
        [&](KelvaroProApp& a) {
          // Added without marking the project, so the removal is the one thing that can make it
          // dirty.
          a.add_file_to_queue(media, std::nullopt, false);
          a.remove_file_from_queue(media);
        },
        [](KelvaroProApp& a) { a.clear_queue(); },
        [&](KelvaroProApp& a) {
          // Both calls pass false, so neither the entry nor the clearing may leave a mark.
          a.add_file_to_queue(media, std::nullopt, false);
          a.clear_queue(false);
        },
        [](KelvaroProApp& a) { a.tab_editor_view->txt_editor->insertPlainText("typed"); },
        [](KelvaroProApp& a) {
          // Storing, selecting, resetting and then typing is the order that matters: the reset
          // follows the selection, so the typed text alone can raise the flag.
          a.state().store_result("r1", make_result("r1", "hello"), false);
          a.select_result("r1");
          a.state().set_project_dirty(false);
          a.tab_editor_view->txt_editor->insertPlainText("typed");
        },
    };
    // at() throws for a row without a step, so a table longer than the vector fails instead of
    // reading past its end.
    steps.at(static_cast<std::size_t>(row))(*w.window);
    QCOMPARE(w->state().project_dirty(), dirty);
    QCOMPARE(w.cache_clears, cache_clears);
    i18n.set_language("en");
    // Some rows leave the window in Dark, and init() does not undo a chosen mode.
    ui::Appearance::set_appearance_mode("Light");
  }

  void editor_edits_are_copied_into_the_selected_result() {
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "hello"), false);
    w->state().store_result("r2", make_result("r2", "world"), false);
    w->select_result("r1");
    QCOMPARE(w->state().current_selected_key().value_or(""), std::string("r1"));
    // Made from the one segment of 0.0 to 1.5 seconds, with timestamps on by default.
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello"));
    QVERIFY(!w->state().editor_is_dirty());
    QVERIFY(!w->state().project_dirty());

    // Text is inserted at the cursor, so it is moved to the end first; otherwise the expected text
    // with "more" as the last line would not hold.
    w->tab_editor_view->txt_editor->moveCursor(QTextCursor::End);
    w->tab_editor_view->txt_editor->insertPlainText("\nmore\n");
    QVERIFY(w->state().editor_is_dirty());
    QVERIFY(w->state().project_dirty());
    // choosing another result first copies the edit
    w->select_result("r2");
    QCOMPARE(w->state().find_result("r1")->edited_text.value_or(""), std::string("[00:00 - 00:01] hello\nmore\n"));
    // The copy also records that timestamps were on when the text was edited, here the default of
    // var_timestamps.
    QCOMPARE(w->state().find_result("r1")->edited_mode_timestamps, std::optional<bool>(true));
    QVERIFY(!w->state().editor_is_dirty());
    // an edited result shows its edit when chosen again
    w->select_result("r1");
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello\nmore\n"));
    // nothing to copy when the editor is clean
    w->state().find_result("r1")->edited_text = "kept";
    // The stored text now differs from what the editor shows, so copying a clean editor would
    // overwrite "kept".
    w->_sync_current_editor_state();
    QCOMPARE(w->state().find_result("r1")->edited_text.value_or(""), std::string("kept"));
  }

  void format_segments_with_and_without_timestamps() {
    // 3725 seconds are 1 h, 2 min and 5 s and show as 01:02:05, while times below an hour have two
    // fields, as with 4.2 s and 00:04. The spaces around "Hello" must go.
    const std::vector<core::Segment> segments{{0.0, 4.2, " Hello "}, {4.2, 3725.0, "World"}};
    QCOMPARE(KelvaroProApp::_format_segments(segments, true),
             std::string("[00:00 - 00:04] Hello\n[00:04 - 01:02:05] World"));
    // Without timestamps a blank line separates the segments; with them a single line break does.
    QCOMPARE(KelvaroProApp::_format_segments(segments, false), std::string("Hello\n\nWorld"));
    QCOMPARE(KelvaroProApp::_format_segments({}, true), std::string());
  }

  void project_config_reads_the_variables() {
    WindowUnderTest w;
    // txt starts on and docx may, depending on the build, so both are turned off to make the
    // expected list the same everywhere.
    w->state().var_fmt_txt.set(false);
    w->state().var_fmt_docx.set(false);
    // json is set before srt, yet srt is expected first: the list has a fixed order, not the order
    // of the writes.
    w->state().var_fmt_json.set(true);
    w->state().var_fmt_srt.set(true);
    w->state().var_timestamps.set(false);
    w->state().var_language.set("de");
    i18n.set_language("it");
    // With the system forced to Dark and "System" chosen, the project config must hold the
    // resolved "Dark" and not the word "System".
    ui::Appearance::override_system_mode("Dark");
    w->tab_config_view->_on_change_theme("System");
    const core::ProjectConfig config = w->_project_config();
    QCOMPARE(config.formats, (std::vector<std::string>{"srt", "json"}));
    QCOMPARE(config.theme, std::string("Dark"));
    // The interface language comes from the current i18n language and is separate from the audio
    // language, set to "de" here.
    QCOMPARE(config.ui_language, std::string("it"));
    QCOMPARE(config.language, std::string("de"));
    QVERIFY(!config.timestamps);
    ui::Appearance::set_appearance_mode("Light");
  }

  // ---------------------------------------------------------------- appearance
  void toggle_from_system_mode_goes_to_the_opposite_of_what_it_resolved_to() {
    WindowUnderTest w;
    // Forcing the system mode makes "System" resolve to Dark on whatever desktop runs the test.
    ui::Appearance::override_system_mode("Dark");
    w->tab_config_view->cb_theme->setCurrentText("System");
    w->tab_config_view->_on_change_theme("System");
    QCOMPARE(ui::Appearance::resolved_mode(), std::string("Dark"));
    // Choosing a theme marks the project, so the flag is lowered to show that the toggle raises it
    // by itself.
    w->state().set_project_dirty(false);
    w->toggle_theme();
    // The toggle replaces "System" by an explicit mode, the opposite of the Dark that was showing,
    // and the combo box in the settings tab must follow.
    QCOMPARE(ui::Appearance::appearance_mode(), std::string("Light"));
    QCOMPARE(qs(w->tab_config_view->cb_theme->currentText()), std::string("Light"));
    QVERIFY(w->state().project_dirty());
    w->toggle_theme();
    QCOMPARE(ui::Appearance::resolved_mode(), std::string("Dark"));
    QVERIFY(qApp->styleSheet().contains("#1f1f1f"));  // the dark footer colour
    ui::Appearance::set_appearance_mode("Light");
  }

  // ---------------------------------------------------------------- settings tab
  void settings_controls_are_bound_to_their_variables() {
    WindowUnderTest w;
    ui::TabConfig* tab = w->tab_config_view;
    // The binding is checked both ways: a click writes the variable, and the later write to the
    // variable changes the check box.
    tab->chk_srt->click();
    QVERIFY(w->state().var_fmt_srt.get());
    QVERIFY(w->state().project_dirty());
    w->state().var_fmt_srt.set(false);
    QVERIFY(!tab->chk_srt->isChecked());
    // Timestamps start on, so one click turns them off.
    tab->chk_ts->click();
    QVERIFY(!w->state().var_timestamps.get());

    QComboBox* model = tab->model_combos()[0];
    model->setCurrentIndex(model->findText("small"));
    QCOMPARE(w->state().var_model.get(), std::string("small"));
    QCOMPARE(w.cache_clears, 1);
    w->state().var_model.set("tiny.en");  // a value that is not an entry is shown all the same
    QCOMPARE(qs(model->currentText()), std::string("tiny.en"));
    QCOMPARE(model->count(), 6);  // tiny, base, small, medium, large-v3, large-v3-turbo
    // typing writes on each keystroke
    QComboBox* device = tab->model_combos()[1];
    // The field starts with "auto"; without clearing it the typed letters would be added to that
    // text. The unfinished "cp" must already be in the variable.
    device->lineEdit()->clear();
    QTest::keyClicks(device->lineEdit(), "cp");
    QCOMPARE(w->state().var_device.get(), std::string("cp"));
    QStringList languages;
    for (int i = 0; i < tab->model_combos()[3]->count(); ++i) languages << tab->model_combos()[3]->itemText(i);
    QCOMPARE(languages, (QStringList{"auto", "pt", "en", "es", "fr", "de", "it"}));

    // One variable drives both radio buttons. The checked one follows it even if that engine is
    // not available, because availability decides just whether a button is enabled.
    w->state().var_engine.set("openai-whisper");
    QVERIFY(tab->rb_ow->isChecked());
    QVERIFY(!tab->rb_fw->isChecked());
    w->state().var_engine.set("faster-whisper");
    QVERIFY(tab->rb_fw->isChecked());
    QCOMPARE(tab->rb_fw->isEnabled(), config::HAS_FASTER_WHISPER);
    QCOMPARE(tab->rb_ow->isEnabled(), config::HAS_OPENAI_WHISPER);
    QCOMPARE(tab->chk_docx->isEnabled(), config::HAS_DOCX);
    QCOMPARE(tab->chk_pdf->isEnabled(), config::HAS_PDF_ENGINE);
    QVERIFY(!tab->chk_pdf->isChecked());
    QCOMPARE(qs(tab->cb_ui_lang->currentText()), std::string("English"));
  }

  // Beside the device and the precision the tab says what will really run; without a CUDA
  // device, "cuda" cannot be picked from the list and is explained when set all the same.
  void settings_show_what_will_run_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("cuda_devices");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("compute");
    QTest::addColumn<QString>("device_note");   // a text key, a literal text, or empty
    QTest::addColumn<QString>("compute_note");  // "<key>:<resolved>", or empty
    // Four cases run in both languages and three more in English, which makes 11 rows.
    for (const char* language : {"pt", "en"}) {
      const QString l = QString::fromLatin1(language);
      QTest::newRow(qPrintable(l + ": the defaults")) << l << 0 << "faster-whisper"
                                                      << "auto"
                                                      << "int8"
                                                      << "device_auto_cpu"
                                                      << "";
      // int8 in the first case runs as chosen and needs no note; float16 on the processor runs as
      // float32, so the note has to name both.
      QTest::newRow(qPrintable(l + ": float16 on the processor")) << l << 0 << "faster-whisper"
                                                                  << "cpu"
                                                                  << "float16"
                                                                  << ""
                                                                  << "compute_runs_as_cpu:float32";
      QTest::newRow(qPrintable(l + ": openai-whisper with int8")) << l << 0 << "openai-whisper"
                                                                  << "auto"
                                                                  << "int8"
                                                                  << "device_auto_cpu"
                                                                  << "compute_runs_as_openai:float32";
      // With an explicit "cuda" the note warns, instead of naming the device that would be used as
      // it does for "auto".
      QTest::newRow(qPrintable(l + ": cuda without a device")) << l << 0 << "faster-whisper"
                                                               << "cuda"
                                                               << "float32"
                                                               << "cuda_fails"
                                                               << "";
    }
    // The leading "=" marks a literal text; without it the column is looked up as a text key.
    QTest::newRow("en: a CUDA device") << "en" << 1 << "faster-whisper"
                                       << "auto"
                                       << "float16"
                                       << "=auto → cuda"
                                       << "";
    QTest::newRow("en: openai-whisper in float32") << "en" << 0 << "openai-whisper"
                                                   << "cpu"
                                                   << "float32"
                                                   << ""
                                                   << "";
    // For a compute type that cannot be resolved the tab shows no note at all.
    QTest::newRow("en: a typed compute type the runtime refuses") << "en" << 0 << "faster-whisper"
                                                                  << "cpu"
                                                                  << "int3"
                                                                  << ""
                                                                  << "";
  }
  void settings_show_what_will_run() {
    QFETCH(QString, language);
    QFETCH(int, cuda_devices);
    QFETCH(QString, engine);
    QFETCH(QString, device);
    QFETCH(QString, compute);
    QFETCH(QString, device_note);
    QFETCH(QString, compute_note);
    // The row decides how many CUDA devices are reported, not the machine. The query is replaced
    // before the window is built, so that construction sees the same number.
    core::TranscriptionEngine::_set_cuda_device_count_query([cuda_devices] { return cuda_devices; });
    // A failing QCOMPARE returns from the function at once; the guard still removes the replaced
    // query, so the next rows and tests do not inherit it.
    auto restore = qScopeGuard([] { core::TranscriptionEngine::_set_cuda_device_count_query(nullptr); });
    // Built in the other language, then switched: the notes follow the language too.
    i18n.set_language(language == "pt" ? "en" : "pt");
    WindowUnderTest w;
    i18n.set_language(language.toStdString());
    ui::TabConfig* tab = w->tab_config_view;
    QVERIFY(tab->hardware_notes);
    // The compute note depends on all three values, as the openai-whisper rows show, so the labels
    // are read after the last write.
    w->state().var_engine.set(engine.toStdString());
    w->state().var_device.set(device.toStdString());
    w->state().var_compute.set(compute.toStdString());

    QString expected_device;
    // "=auto → cuda" loses its first character and is compared as it stands.
    if (device_note.startsWith('='))
      expected_device = device_note.mid(1);
    else if (!device_note.isEmpty())
      expected_device = ui::ui_text(qPrintable(device_note));
    QCOMPARE(tab->hardware_notes->lbl_device_note->text(), expected_device);
    QString expected_compute;
    // "compute_runs_as_cpu:float32" splits at the colon into the text key and the resolved type.
    // With float16 in the row, the placeholders become chosen = float16 and resolved = float32.
    if (!compute_note.isEmpty()) {
      const QString key = compute_note.section(':', 0, 0);
      expected_compute = QString::fromStdString(config::fill_placeholders(
          i18n.get(qPrintable(key)),
          {{"chosen", compute.toStdString()}, {"resolved", compute_note.section(':', 1).toStdString()}}));
    }
    QCOMPARE(tab->hardware_notes->lbl_compute_note->text(), expected_compute);

    // "cuda" in the device list: offered only when there is a device to run on
    QComboBox* devices = tab->model_combos()[1];
    // Disabling a single entry needs an item model. The cast gives null for another kind of model,
    // and a missing "cuda" entry gives a null item, so both are checked before use.
    auto* model = qobject_cast<QStandardItemModel*>(devices->model());
    QVERIFY(model);
    QStandardItem* cuda = model->item(devices->findText("cuda"));
    QVERIFY(cuda);
    QCOMPARE(cuda->isEnabled(), cuda_devices > 0);
    if (cuda_devices == 0) QCOMPARE(cuda->toolTip(), ui::ui_text("cuda_none"));
    i18n.set_language("en");
  }

  void language_name_of_codes() {
    QCOMPARE(ui::TabConfig::language_name("de"), std::string("Deutsch"));
    QCOMPARE(ui::TabConfig::language_name("pt"), std::string("Português"));
    // An unknown or empty code falls back to the Portuguese name.
    QCOMPARE(ui::TabConfig::language_name("xx"), std::string("Português"));
    QCOMPARE(ui::TabConfig::language_name(""), std::string("Português"));
  }

  // ---------------------------------------------------------------- language
  void language_change_re_texts_every_view_but_not_rows_or_tooltips() {
    QTemporaryDir dir;
    const std::string media = (std::filesystem::path(dir.path().toStdString()) / "a.wav").string();
    kp_test::write_file(media);
    WindowUnderTest w;
    auto entry = w->add_file_to_queue(media);
    // The row, progress and tooltip texts are saved before the switch, since they are expected to
    // stay exactly as they were.
    const QString row_text = entry->widget->lbl_status->text();
    const QString progress_text = w->tab_queue_view->lbl_batch_progress->text();
    auto* tip = w->tab_queue_view->btn_add_files->findChild<ui::CTkToolTip*>();
    QVERIFY(tip);
    const QString tip_text = tip->text();
    QComboBox* model = w->tab_config_view->model_combos()[0];
    // Guards against a re-text that fills the model list a second time.
    const int model_entries = model->count();
    w->setWindowTitle("Vocalune Pro - project.vpro");
    // during a batch
    w->state().set_processing(true);
    // The state and the queue tab are told separately. The start button must come out of the
    // switch still as a cancel button in its danger style, not with its idle caption.
    w->tab_queue_view->set_processing(true);
    w->lbl_global_status->setText("Transcribing... [1/2]: a.wav");
    // Adding the file has marked the project, so the flag is lowered to show that the language
    // switch marks it.
    w->state().set_project_dirty(false);

    i18n.set_language("de");
    // The project title and the running status set above are both replaced, by the plain app title
    // and the ready text.
    QCOMPARE(qs(w->windowTitle()), i18n.get("app_title"));
    QCOMPARE(qs(w->lbl_global_status->text()), i18n.get("ready"));
    QCOMPARE(qs(ui::shown_caption(w->tabview->tabText(0))), i18n.get("tab_queue"));
    QCOMPARE(qs(ui::shown_caption(w->tabview->tabText(2))), i18n.get("tab_config"));
    QCOMPARE(qs(w->nav_bar->lbl_title->text()), "🎙️ " + i18n.get("app_title"));
    QCOMPARE(qs(w->nav_bar->lbl_subtitle->text()), i18n.get("app_subtitle"));
    QCOMPARE(qs(ui::shown_caption(w->tab_queue_view->btn_start->text())), i18n.get("cancel_transcription"));
    QCOMPARE(w->tab_queue_view->btn_start->property("kpButton").toString(), QString("danger"));
    QCOMPARE(qs(ui::shown_caption(w->tab_queue_view->btn_add_folder->text())), i18n.get("add_folder"));
    QCOMPARE(qs(w->tab_queue_view->scroll_queue->caption()), i18n.get("queue_title"));
    QCOMPARE(qs(ui::shown_caption(w->tab_config_view->chk_json->text())), i18n.get("fmt_json"));
    QCOMPARE(qs(w->tab_config_view->lbl_a_lang->text()), i18n.get("audio_language"));
    QCOMPARE(qs(ui::shown_caption(w->tab_config_view->rb_fw->text())), i18n.get("faster_whisper_desc"));
    QCOMPARE(qs(w->tab_config_view->scroll_cfg->caption()), i18n.get("model_hardware_label"));
    QCOMPARE(qs(w->lbl_dev->text()), i18n.get("developed_by") + " " + std::string(config::APP_AUTHOR));
    QCOMPARE(qs(w->app_menu_bar->menu_tools->title()), i18n.get("menu_tools"));
    QVERIFY(w->state().project_dirty());
    // kept as they were
    QCOMPARE(entry->widget->lbl_status->text(), row_text);
    QCOMPARE(w->tab_queue_view->lbl_batch_progress->text(), progress_text);
    QCOMPARE(tip->text(), tip_text);
    QCOMPARE(model->count(), model_entries);
    w->state().set_processing(false);
  }

  // ---------------------------------------------------------------- exit
  void exit_request_cases() {
    // clean project: no question, window goes
    {
      WindowUnderTest w;
      // Without a selected result this leaves the project clean, so the exit has nothing to ask.
      w->tab_editor_view->txt_editor->insertPlainText("typed with nothing selected");
      w->request_exit();
      QVERIFY(w.dialogs->calls.empty());
      QVERIFY(w->_closing);
    }
    // dirty project, "no": still running, the edit already copied
    {
      WindowUnderTest w;
      w->state().store_result("r1", make_result("r1", "hello"), false);
      w->select_result("r1");
      w->tab_editor_view->txt_editor->setFocus();
      w->tab_editor_view->txt_editor->insertPlainText("X");
      // One scripted answer for the one question expected; the answers are used in the order of
      // the questions.
      w.dialogs->yes_no_answers = {false};
      w->request_exit();
      QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
      QCOMPARE(w.dialogs->calls[0].title, i18n.get("unsaved_title"));
      QCOMPARE(w.dialogs->calls[0].message, i18n.get("unsaved_confirm"));
      QVERIFY(!w->_closing);
      // The answer was "no" and the edit is in the result all the same, so the copy happens
      // whether or not the window then closes.
      QVERIFY(w->state().find_result("r1")->edited_text.has_value());
      // the close button goes the same way
      w.dialogs->yes_no_answers = {true};
      // QWidget::close() returns true when the widget was closed, so a close event that was
      // refused would fail here.
      QVERIFY(w->close());
      QVERIFY(w->_closing);
    }
  }

  // While a batch runs, the exit asks first whether to cancel the batch; after "yes", a project
  // with unsaved changes (an edit typed in the editor here) is asked about as a normal close
  // would, and "no" there keeps the window and the batch running, the edit copied into its result.
  void exit_during_a_batch_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("closes");
    // Qt Test calls a data function before init() runs for its rows, so these texts are looked up
    // in the language in force at that moment; it has to be the English that init() sets for the
    // test itself.
    const QString batch = QString::fromStdString(i18n.get("exit_processing_confirm"));
    const QString unsaved = QString::fromStdString(i18n.get("unsaved_confirm"));
    // The project is dirty here too, but a "no" to the first question ends the exit before the
    // second is asked.
    QTest::newRow("batch: no") << true << QList<bool>{false} << QStringList{batch} << false;
    QTest::newRow("batch: yes, clean project") << false << QList<bool>{true} << QStringList{batch} << true;
    QTest::newRow("batch: yes, unsaved: yes") << true << QList<bool>{true, true} << QStringList{batch, unsaved} << true;
    QTest::newRow("batch: yes, unsaved: no")
        << true << QList<bool>{true, false} << QStringList{batch, unsaved} << false;
  }
  void exit_during_a_batch() {
    QFETCH(bool, edited);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, closes);
    WindowUnderTest w;
    w->state().store_result("r1", make_result("r1", "hello"), false);
    w->select_result("r1");
    // No batch thread exists in this test; the flag is what makes the exit ask about one.
    w->state().set_processing(true);
    if (edited) {
      w->tab_editor_view->txt_editor->setFocus();
      w->tab_editor_view->txt_editor->insertPlainText("typed during the batch ");
    }
    // The answers must be in place before the exit, because the dialogs are answered inside
    // request_exit().
    for (bool answer : answers) w.dialogs->yes_no_answers.push_back(answer);
    w->request_exit();
    QStringList questions;
    for (const auto& call : w.dialogs->calls) questions << QString::fromStdString(call.message);
    QCOMPARE(questions, asked);
    QCOMPARE(w->_closing, closes);
    // The batch is cancelled exactly when the window closes. In the last row "yes" to cancelling
    // is followed by "no" to leaving, and the event must still be unset.
    QCOMPARE(w->_cancel_event->is_set(), closes);
    // Rows with one question are left out: they either have no edit or stop before the point where
    // the copy is required.
    if (edited && asked.size() == 2) {  // asked about: the edit is in its result by then
      QVERIFY(w->state().find_result("r1")->edited_text.has_value());
      QVERIFY(w->state().find_result("r1")->edited_text->find("typed during the batch") != std::string::npos);
    }
    // The test raised the flag with no batch behind it to lower it, so it does that itself before
    // the window is torn down.
    if (!closes) w->state().set_processing(false);
  }

  // ---------------------------------------------------------------- tooltip
  void tooltip_shows_after_rest_and_hides_on_leave_or_press() {
    QWidget host;
    auto* button = new QPushButton("b", &host);
    host.show();
    auto* tip = new ui::CTkToolTip(button, "help text");
    QCOMPARE(tip->delay(), 500);
    // The events are sent straight to the button, so the test does not depend on where the real
    // mouse pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(tip->is_scheduled());
    QCOMPARE(tip->scheduled_timer()->interval(), 500);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);  // faster than the delay: nothing
    QVERIFY(!tip->is_scheduled());
    QVERIFY(!tip->tooltip_window());

    QCoreApplication::sendEvent(button, &enter);
    // Calling it directly saves waiting 500 ms. The Enter before it is needed because the earlier
    // Leave cancelled the schedule.
    tip->_show_tip();  // what the timer runs when the rest is over
    QVERIFY(tip->tooltip_window());
    auto* label = tip->tooltip_window()->findChild<QLabel*>();
    QCOMPARE(label->text(), QString("help text"));
    // The window opens 25 pixels right of and below the button's top left corner, in screen
    // coordinates.
    QCOMPARE(tip->tooltip_window()->pos(), button->mapToGlobal(QPoint(25, 25)));
    // A press must both close the window and leave no timer that would open it again under the
    // user's click.
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(!tip->tooltip_window());
    QVERIFY(!tip->is_scheduled());
    QTest::mouseRelease(button, Qt::LeftButton);

    // The text can change after creation and counts from the next showing on.
    tip->update_text("");
    QCoreApplication::sendEvent(button, &enter);
    tip->_show_tip();
    QVERIFY(!tip->tooltip_window());  // an empty text never shows
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
