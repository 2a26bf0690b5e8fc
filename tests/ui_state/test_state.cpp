// The project state between the window and its views, and the way background work comes
// back: signals on every change of the state, the worker-event queue's wake-ups, results
// that arrive after the window is gone, and closing while a worker runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/transcription_cancelled.h"
#include "kelvaro_pro/ui/worker_event_queue.h"
#include "gate.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using kp_test::WindowUnderTest;
using ui::KelvaroProApp;
using ui::ProjectState;
namespace fs = std::filesystem;

namespace {

// Upper bound in milliseconds, so ten seconds, that the closing tests give background threads to
// end; a stuck worker then fails the check instead of hanging the run.
constexpr int kWaitMs = 10000;

using kp_test::Gate;

core::TranscriptionResult make_result(const std::string& id) {
  core::TranscriptionResult result;
  result.id = id;
  result.display_name = id + ".wav (/tmp)";
  result.segments = {{0.0, 1.0, " one"}};
  return result;
}

// The id is derived from the path given here: "a.wav" gives "id-a.wav", the key that the lookup by
// id uses further down.
std::shared_ptr<ui::QueueEntry> make_entry(const std::string& path) {
  auto entry = std::make_shared<ui::QueueEntry>();
  entry->path = path;
  entry->id = "id-" + path;
  entry->status = "PENDING";
  return entry;
}

// How often each signal of a state fired, and the last value of the two dirty flags' signals.
struct Spies {
  // Counting starts at construction, so a Spies object is built after any set-up whose signals
  // must not be counted.
  explicit Spies(ProjectState& state)
      : queue(&state, &ProjectState::queueChanged),
        entry(&state, &ProjectState::entryUpdated),
        results(&state, &ProjectState::resultsChanged),
        selection(&state, &ProjectState::selectionChanged),
        project_file(&state, &ProjectState::activeProjectChanged),
        processing(&state, &ProjectState::processingChanged),
        editor_dirty(&state, &ProjectState::editorDirtyChanged),
        project_dirty(&state, &ProjectState::projectDirtyChanged),
        setting(&state, &ProjectState::settingWritten) {}
  QSignalSpy queue, entry, results, selection, project_file, processing, editor_dirty, project_dirty, setting;

  // queue, results, selection, processing, editor dirty, project dirty, setting
  std::vector<int> counts() const {
    // The position gives each number its meaning, so a count added or moved here needs the same
    // change in the expected vector of each table row. The entry and project_file spies are not
    // part of the vector.
    return {int(queue.count()),        int(results.count()),       int(selection.count()), int(processing.count()),
            int(editor_dirty.count()), int(project_dirty.count()), int(setting.count())};
  }
};

// The process id in the name keeps runs at the same time apart. The path is fixed at the first
// call, so the tests and the final clean-up agree on it.
fs::path scratch() {
  static const fs::path root = fs::temp_directory_path() / ("vp_ui_state_" + std::to_string(::getpid()));
  return root;
}

}  // namespace

// QtTest runs each private slot as a test, except init, which it calls before each one, and
// cleanupTestCase, which it calls once after the last.
class StateTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { kelvaro_pro::config::i18n.set_language("en"); }
  void cleanupTestCase() {
    std::error_code ec;
    // With the error_code overload a failed removal is ignored rather than thrown out of the slot.
    fs::remove_all(scratch(), ec);
  }

  // ---------------------------------------------------------------- the state alone
  void every_change_of_the_state_is_signalled() {
    // One table row: arrange brings a new state to its starting point, act makes the change under
    // test, and the last two fields say which signals and which dirty flag must result. An empty
    // arrange means the state is used as constructed.
    struct Case {
      const char* name;
      std::function<void(ProjectState&)> arrange;  // before the spies listen
      std::function<void(ProjectState&)> act;
      // queue, results, selection, processing, editor dirty, project dirty, setting
      std::vector<int> expected;
      bool dirty_after;
    };
    const std::vector<Case> cases{
        {"queue add marks dirty",
         {},
         [](ProjectState& s) { s.append_entry(make_entry("a.wav"), "/x/a.wav", true); },
         {1, 0, 0, 0, 0, 1, 0},
         true},
        {"restored entry leaves the project clean",
         {},
         [](ProjectState& s) { s.append_entry(make_entry("a.wav"), "/x/a.wav", false); },
         {1, 0, 0, 0, 0, 0, 0},
         false},
        {"queue remove marks dirty",
         [](ProjectState& s) { s.append_entry(make_entry("a.wav"), "/x/a.wav", false); },
         [](ProjectState& s) { QVERIFY(s.remove_entry("a.wav", "/x/a.wav")); },
         {1, 0, 0, 0, 0, 1, 0},
         true},
        {"removing what is not queued changes nothing",
         [](ProjectState& s) { s.append_entry(make_entry("a.wav"), "/x/a.wav", false); },
         [](ProjectState& s) { QVERIFY(!s.remove_entry("b.wav", "/x/b.wav")); },
         {0, 0, 0, 0, 0, 0, 0},
         false},
        {"clearing the queue marks dirty",
         [](ProjectState& s) { s.append_entry(make_entry("a.wav"), "/x/a.wav", false); },
         [](ProjectState& s) { QCOMPARE(s.clear_entries(true).size(), std::size_t(1)); },
         {1, 0, 0, 0, 0, 1, 0},
         true},
        {"a new result marks dirty",
         {},
         [](ProjectState& s) { s.store_result("r1", make_result("r1")); },
         {0, 1, 0, 0, 0, 1, 0},
         true},
        {"an edit with a result selected marks editor and project",
         [](ProjectState& s) { s.set_current_selected_key("r1"); },
         [](ProjectState& s) { s.mark_editor_dirty(); },
         {0, 0, 0, 0, 1, 1, 0},
         true},
        {"an edit with nothing selected marks nothing",
         {},
         [](ProjectState& s) { s.mark_editor_dirty(); },
         {0, 0, 0, 0, 0, 0, 0},
         false},
        {"a flag set to the value it has is no change",
         [](ProjectState& s) { s.set_project_dirty(true); },
         [](ProjectState& s) {
           // The arrange step has already set the dirty flag; not processing and nothing selected
           // are the values a new state starts with. All three calls therefore write what is
           // already there, and the flag stays true.
           s.set_project_dirty(true);
           s.set_processing(false);
           s.set_current_selected_key(std::nullopt);
         },
         {0, 0, 0, 0, 0, 0, 0},
         true},
        {"selection and batch",
         {},
         [](ProjectState& s) {
           // Starting and ending a batch are two changes of the processing flag, hence the 2 in
           // the fourth place; neither they nor the selection make the project dirty.
           s.set_current_selected_key("r1");
           s.set_processing(true);
           s.set_processing(false);
         },
         {0, 0, 1, 2, 0, 0, 0},
         false},
        {"every settings write, an equal value too",
         {},
         [](ProjectState& s) {
           // Writing the model's own value back still counts as a write, so together with the next
           // line the setting signal fires twice.
           s.var_model.set(s.var_model.get());
           s.var_fmt_srt.set(true);
         },
         {0, 0, 0, 0, 0, 0, 2},
         false},
    };
    for (const Case& c : cases) {
      // A new state for each row keeps rows independent; it is declared before the spies so that
      // it outlives them.
      ProjectState state("faster-whisper", false);
      if (c.arrange) c.arrange(state);
      // Signals from arrange are left out here. In the "queue remove" row the append comes
      // earlier, so the expected queue count is 1, not 2.
      Spies spies(state);
      // A failing QVERIFY or QCOMPARE inside act returns only from the lambda; the checks below
      // still run for that row.
      c.act(state);
      if (spies.counts() != c.expected) {
        QString got;
        for (int n : spies.counts()) got += QString::number(n) + " ";
        QFAIL(qPrintable(QString("%1: counts %2").arg(c.name, got)));
      }
      QVERIFY2(state.project_dirty() == c.dirty_after, c.name);
      // The last signal must carry the final value of the flag. Rows where it never fired are
      // skipped, because last() needs a non-empty list.
      if (!spies.project_dirty.isEmpty()) QCOMPARE(spies.project_dirty.last().at(0).toBool(), c.dirty_after);
    }
  }

  void the_queue_finds_duplicates_and_entries_by_id() {
    ProjectState state("faster-whisper", false);
    state.append_entry(make_entry("a.wav"), "/x/a.wav", true);
    QVERIFY(state.is_queued("/x/a.wav"));
    QVERIFY(!state.is_queued("/x/b.wav"));
    QVERIFY(state.entry_by_id("id-a.wav") != nullptr);
    // Removal has to clear both lookups, by full path and by id; a leftover path would block
    // queueing the same file again.
    QVERIFY(state.remove_entry("a.wav", "/x/a.wav"));
    QVERIFY(!state.is_queued("/x/a.wav"));  // the same file may be queued again
    QVERIFY(state.entry_by_id("id-a.wav") == nullptr);
  }

  // ---------------------------------------------------------------- through the window
  void the_views_change_the_state_through_the_window() {
    WindowUnderTest w;
    ProjectState& state = w->state();
    const fs::path media = scratch() / "views" / "a.wav";
    kp_test::write_file(media);
    {
      Spies spies(state);
      QVERIFY(w->add_file_to_queue(media.string()));
      QCOMPARE(spies.queue.count(), 1);
      QCOMPARE(spies.project_dirty.count(), 1);
    }
    // A flag set to the value it has sends no signal, so it goes back to false before each step
    // for the next change to be countable.
    state.set_project_dirty(false);
    {
      // the queue tab's Clear button: a signal of the tab, connected by the window
      Spies spies(state);
      w->tab_queue_view->btn_clear->click();
      QCOMPARE(spies.queue.count(), 1);
      QVERIFY(state.queue_files().empty());
      QVERIFY(state.project_dirty());
    }
    state.set_project_dirty(false);
    {
      // typing in the editor while a result is shown
      state.store_result("r1", make_result("r1"), false);
      // A result must be selected first, since an edit with nothing selected marks nothing. The
      // spies are created afterwards, so the selection itself is not counted.
      w->select_result("r1");
      Spies spies(state);
      w->tab_editor_view->txt_editor->insertPlainText("x");
      QCOMPARE(spies.editor_dirty.count(), 1);
      QCOMPARE(spies.project_dirty.count(), 1);
    }
    state.set_project_dirty(false);
    {
      // the settings tab's appearance chooser
      Spies spies(state);
      w->tab_config_view->_on_change_theme("Dark");
      QCOMPARE(spies.project_dirty.count(), 1);
      w->tab_config_view->_on_change_theme("Light");
    }
  }

  // ---------------------------------------------------------------- worker-event queue
  void the_queue_wakes_once_per_turn_and_never_after_close() {
    ui::WorkerEventQueue queue;
    int wakes = 0;
    queue.set_wake([&wakes] { ++wakes; });
    QCOMPARE(wakes, 0);  // nothing queued, nothing to wake for
    // The first post wakes; the other two find that wake-up still pending and add none.
    for (int i = 0; i < 3; ++i) QVERIFY(queue.post([] {}));
    QCOMPARE(wakes, 1);  // one wake-up for the burst
    QVERIFY(queue.wake_pending());
    (*queue.try_take())();
    // Of three callables one was taken, so ending the turn must ask for another turn, or the
    // remaining two would wait until someone posts again.
    queue.end_turn();  // two are left: wake again
    QCOMPARE(wakes, 2);
    while (auto next = queue.try_take()) (*next)();
    // Ending a turn with an empty queue clears the pending mark, which is what lets the next post
    // wake again and bring the count to 3.
    queue.end_turn();  // nothing left
    QCOMPARE(wakes, 2);
    QVERIFY(!queue.wake_pending());
    QVERIFY(queue.post([] {}));
    QCOMPARE(wakes, 3);
    queue.close();
    QVERIFY(!queue.post([] {}));
    // The step of 100 makes a wake-up through the new function unmistakable: the count would be
    // 103 instead of 3.
    queue.set_wake([&wakes] { wakes += 100; });
    queue.end_turn();
    QCOMPARE(wakes, 3);
  }

  // Covers re-entrancy: while one callable spins a nested event loop, a callable posted meanwhile
  // must wait until the first has returned.
  void a_callable_holding_a_modal_loop_holds_back_the_rest() {
    WindowUnderTest w;
    std::vector<int> order;
    auto context = w->_worker_context();
    w->_safe_call([&] {
      order.push_back(1);
      // Joining at once guarantees that the second callable is queued before the nested loop
      // starts, so the loop has a real chance to run it too early.
      std::thread([context, &order] { context.post([&order] { order.push_back(2); }); }).join();
      // what a modal message box does: run the event loop inside the callable
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      order.push_back(3);
    });
    QTRY_COMPARE(order.size(), std::size_t(3));
    // Without the holding back, the nested loop would run the second callable and the order would
    // be 1, 2, 3.
    QCOMPARE(order, (std::vector<int>{1, 3, 2}));
  }

  // ---------------------------------------------------------------- closing
  void a_result_posted_after_close_is_dropped() {
    // The gate and the flag are shared with the worker by value, so they stay alive even if a
    // failed check leaves this function while the thread still waits.
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto dialogs = std::make_shared<kp_test::ScriptedDialogs>();
    // QPointer turns null when the window is deleted, which is how the test can tell that it is
    // gone.
    QPointer<KelvaroProApp> window = new KelvaroProApp(dialogs, WindowUnderTest::fake_backend());
    const auto context = window->_worker_context();
    KelvaroProApp::_start_background([context, gate, ran] {
      gate->wait();
      // the window is gone by now: this must neither run nor touch it
      context.post([app = context.app, ran] {
        *ran = true;
        app->setProperty("late", true);
      });
    });
    // The worker must be at the gate before the window goes, so that its post is certain to come
    // after the close.
    QTRY_COMPARE(gate->waiting.load(), 1);
    QCOMPARE(KelvaroProApp::running_background_threads(), 1);
    window->destroy();
    // Delivers the deferred deletion now, so the window no longer exists when the gate opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());

    gate->release();
    QVERIFY(KelvaroProApp::wait_for_background(kWaitMs));
    QCOMPARE(KelvaroProApp::running_background_threads(), 0);
    // Gives a callable that was queued by mistake the chance to run before the flag is checked.
    QCoreApplication::processEvents();
    QVERIFY(!ran->load());
    // The queue is read through the context after the window's deletion, so it has to outlive the
    // window.
    QVERIFY(context.queue->closed());
    QCOMPARE(context.queue->size(), std::size_t(0));
  }

  void closing_during_a_batch_cancels_and_joins_the_worker() {
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto progress_calls = std::make_shared<std::atomic<int>>(0);
    ui::BatchBackend backend = WindowUnderTest::fake_backend();
    // A transcription that goes on until it is cancelled through its progress callback.
    backend.transcribe =
        [started, progress_calls](
            const core::TranscriptionRequest&, const std::string&,
            const ui::BatchBackend::ProgressCallback& progress) -> std::pair<std::vector<core::Segment>, std::string> {
      *started = true;
      // The loop has no exit of its own; only an exception thrown out of progress ends it, so the
      // counter below counts just the reports that returned normally.
      for (;;) {
        progress(10);
        ++*progress_calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    // Held by pointer so that the fixture can be destroyed in the middle of the test, while the
    // worker may still be running.
    auto w = std::make_unique<WindowUnderTest>(backend);
    const fs::path media = scratch() / "closing" / "long.wav";
    kp_test::write_file(media);
    QVERIFY((*w)->add_file_to_queue(media.string()));
    (*w)->start_batch_transcription();
    // Waits until the worker is inside transcribe; otherwise the exit could come before there is
    // anything to cancel.
    QTRY_VERIFY(started->load());
    QVERIFY((*w)->state().is_processing());

    // Taken while the window still exists, because the cancel flag and the queue are checked after
    // it is gone.
    const auto context = (*w)->_worker_context();
    // The answer has to be in place before request_exit, which asks the question.
    w->dialogs->yes_no_answers = {true};  // "cancel the batch and exit?"
    (*w)->request_exit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w->window.isNull());
    w.reset();

    // the cancelled worker ends at its next progress report and the pool joins it
    QVERIFY(KelvaroProApp::wait_for_background(kWaitMs));
    QCOMPARE(KelvaroProApp::running_background_threads(), 0);
    QVERIFY(context.cancel->is_set());
    QVERIFY(context.queue->closed());
    QCOMPARE(context.queue->size(), std::size_t(0));
    // With no background thread left the counter must stand still; it is read, events are
    // processed, and it is compared again.
    const int calls = progress_calls->load();
    QCoreApplication::processEvents();
    QCOMPARE(progress_calls->load(), calls);  // nothing runs on
  }
};

// Supplies main and runs the slots of the class. The moc output is included below it because a
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(StateTest)
#include "test_state.moc"
