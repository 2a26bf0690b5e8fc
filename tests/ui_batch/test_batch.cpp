// The batch run: Start and Cancel, the worker's check points, per-file
// failures with their stage, the stored results, the summary box, F5 and the
// exit request during a batch; and one real run with the tiny.en model.

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScopeGuard>
#include <QtTest>

#include <spdlog/sinks/ostream_sink.h>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/ui_text.h"
#include "gate.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QPlainTextEdit>

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
using kp_test::write_file;
using ui::KelvaroProApp;
namespace fs = std::filesystem;

namespace {

using kp_test::Gate;

// Runs whole batches in a window under test whose transcription and export are usually replaced by
// FakeEngine, then checks queue entries, stored results, dialogs and status texts. backend() hands
// the window lambdas that count their calls and can stop at a Gate, so a test holds the worker at
// a known point, acts on the window and then releases it. The batch works on another thread and
// reports through the event loop, so tests wait with the QTRY macros until is_processing() is
// false before reading results. The lambdas point back to the engine, which must outlive the
// worker. The slots share one temporary folder and one log, so media folders differ per test and
// log searches use the entry id.
struct FakeEngine {
  // Atomic because the worker thread raises the counters while the test thread may be reading
  // them.
  std::atomic<int> transcribe_calls{0};
  std::atomic<int> export_calls{0};
  // Overwritten by each export, so it holds the last call's list. It has no lock: read it only
  // after the batch has ended.
  std::vector<core::ExportFormat> formats_seen;
  // A null gate means no wait. It is shared so that a test can keep its own handle and release the
  // worker after other objects are gone.
  std::shared_ptr<Gate> transcribe_gate;  // wait inside the transcription, then report progress
  std::shared_ptr<Gate> export_gate;      // wait inside the export
  // When false, the export only returns a made-up path and no file appears on disk.
  bool real_export = false;
  // Empty means that no file fails. The worker reads it without a lock, so change it only between
  // batches.
  std::string fail_transcription_of;  // file name that fails

  // The lambdas capture this, not a copy, so the tests declare the engine before the window and
  // thus destroy it after.
  ui::BatchBackend backend() {
    ui::BatchBackend b;
    b.transcribe =
        [this](
            const core::TranscriptionRequest&, const std::string& path,
            const ui::BatchBackend::ProgressCallback& progress) -> std::pair<std::vector<core::Segment>, std::string> {
      // Counted before the gate and before the possible failure, so a held or failing call is
      // included in the number.
      ++transcribe_calls;
      if (transcribe_gate) transcribe_gate->wait();
      // Only the file name is compared, not its folder. The failure comes before any progress
      // report.
      if (!fail_transcription_of.empty() && fs::path(path).filename() == fail_transcription_of)
        throw std::runtime_error("arquivo de mídia ilegível");
      // A report is also where a cancel takes hold: if it was requested while the gate was closed,
      // the run ends here and no segments are returned.
      progress(42);
      progress(90);
      // The leading spaces and the fraction are deliberate input: the editor is expected to show
      // the second segment as "[00:01 - 00:02] world", with the space trimmed and 2.5 cut to 2.
      return {{{0.0, 1.0, " hello"}, {1.0, 2.5, " world"}}, "en"};
    };
    b.export_files = [this](const std::vector<core::Segment>& segments, const std::string& base,
                            const std::vector<core::ExportFormat>& formats, bool ts, bool overwrite) {
      ++export_calls;
      formats_seen = formats;
      // Waiting here puts the worker past its transcription but before any file is written, the
      // point where a late cancel must not lose the file.
      if (export_gate) export_gate->wait();
      if (real_export) return ui::BatchBackend::core_export_files(segments, base, formats, ts, overwrite);
      // For base "/x/a" this reports "/x/a.txt" without creating it.
      return std::vector<std::string>{base + ".txt"};
    };
    b.clear_cache = [] {};
    return b;
  }
};

// VP_MODELS_DIR wins when it is set and not empty; otherwise the folder is built under HOME, or
// under /root when HOME is unset. With HOME=/home/u the result is /home/u/.vocalune-pro/models.
std::string models_dir() {
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env) return env;
  const char* home = std::getenv("HOME");
  return (fs::path(home ? home : "/root") / ".vocalune-pro" / "models").string();
}

}  // namespace

class BatchTest : public QObject {
  Q_OBJECT

  QTemporaryDir _tmp;
  // Collects the log of the whole run and is not cleared between tests, so a search needs
  // something unique, such as an entry id.
  std::ostringstream _log;
  fs::path root() const { return fs::path(_tmp.path().toStdString()); }

  // Creates the files and returns their paths in the order given; tests rely on that order when
  // they index the queue.
  std::vector<std::string> make_media(const std::string& folder, std::initializer_list<const char*> names) {
    std::vector<std::string> paths;
    for (const char* name : names) {
      const fs::path p = root() / folder / name;
      write_file(p);
      paths.push_back(p.string());
    }
    return paths;
  }

 private slots:
  // Runs once before all tests. The multi-threaded sink is needed because batches log from the
  // worker as well.
  void initTestCase() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(_log);
    sink->set_formatter(config::make_log_formatter());
    config::add_root_sink(sink);
  }
  // Runs before each test, since many expectations are literal English texts such as "Ready.".
  void init() { i18n.set_language("en"); }

  void start_with_only_completed_entries_shows_the_notice() {
    FakeEngine engine;
    WindowUnderTest w(engine.backend());
    core::SavedQueueEntry done;
    done.status = "COMPLETED";
    // The restored entry brings its COMPLETED status along. The file need not exist, because
    // nothing is going to open it.
    w->add_file_to_queue("done.wav", done, false);
    w->start_batch_transcription();
    // Checked without waiting: the refusal must happen inside the start call itself.
    QVERIFY(!w->state().is_processing());
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("info"));
    QCOMPARE(w.dialogs->calls[0].message, i18n.get("no_pending_files"));
    QCOMPARE(engine.transcribe_calls.load(), 0);
  }

  // Covers the fallback to plain text when no format is ticked, and then everything a successful
  // batch leaves behind in the state, the editor and the queue tab.
  void successful_batch_with_no_format_ticked_writes_txt() {
    FakeEngine engine;
    engine.real_export = true;
    WindowUnderTest w(engine.backend());
    const auto media = make_media("ok", {"one.wav", "two.mp3"});
    for (const auto& path : media) w->add_file_to_queue(path);
    for (const auto& [name, var] : w->_format_variables()) var->set(false);
    // Cleared so that the dirty flag checked at the end can come only from the batch.
    w->state().set_project_dirty(false);
    w->start_batch_transcription();
    // No event loop turn lies between the start and these checks, so the flag and the button's
    // caption must already have changed when the start call returns.
    QVERIFY(w->state().is_processing());
    QCOMPARE(qs(ui::shown_caption(w->tab_queue_view->btn_start->text())), i18n.get("cancel_transcription"));
    QTRY_VERIFY(!w->state().is_processing());

    // The fallback is applied to what the backend receives, not to the user's settings.
    QCOMPARE(engine.formats_seen, std::vector<core::ExportFormat>{core::ExportFormat::kTxt});
    QVERIFY(!w->state().var_fmt_txt.get());  // the settings stay unticked
    QVERIFY(fs::exists(root() / "ok" / "one.txt"));
    QVERIFY(fs::exists(root() / "ok" / "two.txt"));
    QCOMPARE(w->state().results().size(), std::size_t(2));
    const auto& first_entry = *w->state().queue_files()[0];
    QCOMPARE(first_entry.status, std::string("COMPLETED"));
    QCOMPARE(first_entry.progress.value_or(-1), 100);
    // The entry points to its result by id; at() throws if that id was not stored.
    const auto& result = w->state().results().at(*first_entry.result_id);
    QCOMPARE(result.display_name, "one.wav (" + (root() / "ok").string() + ")");
    QCOMPARE(result.original_path.value_or(""), media[0]);
    QCOMPARE(result.variant, std::string("original"));
    QCOMPARE(result.language, std::string("en"));
    QCOMPARE(result.exported_paths.value_or(std::vector<std::string>{}),
             std::vector<std::string>{(root() / "ok" / "one.txt").string()});
    // A fresh result carries no edit, so the editor text below must be built from the segments.
    QVERIFY(!result.edited_text && !result.edited_mode_timestamps);
    QCOMPARE(first_entry.segments->size(), std::size_t(2));
    QVERIFY(w->state().project_dirty());
    // the first finished result is shown
    QCOMPARE(w->state().current_selected_key().value_or(""), *first_entry.result_id);
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello\n[00:01 - 00:02] world"));
    QCOMPARE(qs(w->tab_editor_view->cb_editor_files->currentText()), result.display_name);
    QCOMPARE(w->tab_editor_view->cb_editor_files->count(), 2);
    // Selecting the result also hands its media file to the player.
    QCOMPARE(w->tab_editor_view->last_loaded_media(), media[0]);
    // the summary
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("info"));
    QCOMPARE(w.dialogs->calls[0].title, i18n.get("completed"));
    QCOMPARE(w.dialogs->calls[0].message, std::string("Completed: 2 | Errors: 0 | Cancelled: 0"));
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Ready."));
    QCOMPARE(qs(ui::shown_caption(w->tab_queue_view->btn_start->text())), i18n.get("start_transcription"));
    QCOMPARE(qs(w->tab_queue_view->lbl_batch_progress->text()), std::string("Overall Progress: 2/2"));
    // completed files never run again
    w->start_batch_transcription();
    QCOMPARE(w.dialogs->calls.back().message, i18n.get("no_pending_files"));
    // Still 2, one call per file from the first run: the second start reached the notice and not
    // the engine.
    QCOMPARE(engine.transcribe_calls.load(), 2);
  }

  // The gate keeps the worker inside the only file, so the row stays RUNNING for as long as the
  // checks need.
  void running_row_shows_progress_and_cannot_be_removed() {
    FakeEngine engine;
    engine.transcribe_gate = std::make_shared<Gate>();
    WindowUnderTest w(engine.backend());
    const auto media = make_media("run", {"long.wav"});
    w->add_file_to_queue(media[0]);
    w->start_batch_transcription();
    // The general text, seen before the worker's first event has been handled; after it the label
    // names the position and the file.
    QCOMPARE(qs(w->lbl_global_status->text()), i18n.get("transcribing"));
    QTRY_COMPARE(w->state().queue_files()[0]->status, std::string("RUNNING"));
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Transcribing... [1/1]: long.wav"));
    QVERIFY(!w->state().queue_files()[0]->widget->btn_remove->isEnabled());
    // Calls the window directly, past the disabled button: removal must be refused there too,
    // because the worker is still using the entry.
    w->remove_file_from_queue(media[0]);
    QCOMPARE(w->state().queue_files().size(), std::size_t(1));
    // files added during a batch stay pending
    const auto later = make_media("run", {"later.wav"});
    w->add_file_to_queue(later[0]);
    engine.transcribe_gate->release();
    QTRY_VERIFY(!w->state().is_processing());
    // The batch works on the list taken at its start, so the entry added midway is left for the
    // next one.
    QCOMPARE(w->state().queue_files()[1]->status, std::string("PENDING"));
    QVERIFY(w->state().queue_files()[0]->widget->btn_remove->isEnabled());
  }

  // Calls the window's event handlers directly with no batch running, so the texts can be checked
  // without timing.
  void progress_event_texts_the_row() {
    FakeEngine engine;
    WindowUnderTest w(engine.backend());
    const auto media = make_media("progress", {"p.wav"});
    auto entry = w->add_file_to_queue(media[0]);
    // Position 2 of 5 is only shown: the queue here holds a single entry.
    w->_set_item_running(*entry->id, 2, 5);
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Transcribing... [2/5]: p.wav"));
    w->_set_item_progress(*entry->id, 42);
    QCOMPARE(qs(entry->widget->lbl_status->text()), std::string("Transcribing... 42%"));
    QCOMPARE(entry->widget->status_color(), std::string("#f59e0b"));
    QCOMPARE(entry->progress.value_or(-1), 42);
    // unknown ids are ignored
    w->_set_item_progress("nobody", 10);
    w->_store_completed_result("nobody", "r9", core::TranscriptionResult{});
    // A result is stored only together with its queue entry, so the unknown id leaves nothing
    // behind.
    QVERIFY(w->state().results().empty());
  }

  void failure_in_transcription_and_in_export_with_their_stage() {
    // a corrupt media file through the real engine
    WindowUnderTest w(ui::BatchBackend{});
    const fs::path corrupt = root() / "fail" / "corrupt.wav";
    write_file(corrupt, 4096);
    w->state().var_model.set("tiny.en");
    w->add_file_to_queue(corrupt.string());
    w->start_batch_transcription();
    // The real engine may load a model, so it gets 120000 ms, two minutes, in place of the macro's
    // usual five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!w->state().is_processing(), 120000);
    const auto& entry = *w->state().queue_files()[0];
    QCOMPARE(entry.status, std::string("ERROR"));
    QCOMPARE(entry.error_stage.value_or(""), std::string("transcription"));
    QVERIFY(!entry.error.value_or("").empty());
    QCOMPARE(qs(entry.widget->lbl_status->text()), "Error: " + *entry.error);
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    // The box's kind follows the counts: error when files failed and none completed, warning when
    // some did both, info when none failed.
    QCOMPARE(w.dialogs->calls[0].kind, std::string("error"));
    QCOMPARE(w.dialogs->calls[0].title, i18n.get("error"));
    QCOMPARE(w.dialogs->calls[0].message, std::string("Completed: 0 | Errors: 1 | Cancelled: 0"));
    QVERIFY(w->state().results().empty());
    // The log line is Portuguese although the interface is English, and it ties the stage to the
    // entry's id.
    QVERIFY(_log.str().find("Falha na etapa transcription do item " + *entry.id) != std::string::npos);
  }

  void export_failure_has_stage_export_and_keeps_written_files() {
    // A media name of 251 characters plus ".wav" is valid; its ".docx" output name is
    // one character too long for the file system, for root as for anyone.
    FakeEngine engine;
    engine.real_export = true;
    WindowUnderTest w(engine.backend());
    const fs::path folder = root() / "export";
    // With ".wav" or ".txt" the name has 251 + 4 = 255 characters, the usual limit for one name;
    // with ".docx" it has 256 and is refused.
    const std::string stem(251, 'n');
    const fs::path media = folder / (stem + ".wav");
    write_file(media);
    const auto fine = make_media("export", {"fine.wav"});
    // The failing file goes first, so that the second one shows that the batch carries on after an
    // error.
    w->add_file_to_queue(media.string());
    w->add_file_to_queue(fine[0]);
    w->state().var_fmt_txt.set(true);
    w->state().var_fmt_docx.set(true);
    w->start_batch_transcription();
    QTRY_VERIFY(!w->state().is_processing());
    const auto& failed = *w->state().queue_files()[0];
    QCOMPARE(failed.status, std::string("ERROR"));
    QCOMPARE(failed.error_stage.value_or(""), std::string("export"));
    // the file system's refusal in the core's language, naming the file, not the library's words
    const std::string error = failed.error.value_or("");
    // rfind with position 0 tests for a prefix. The stem is given without an extension, so the
    // check holds whichever output name follows.
    QVERIFY2(error.rfind("Falha de arquivo em " + (folder / stem).string(), 0) == 0, error.c_str());
    QVERIFY2(error.find(": nome longo demais.") != std::string::npos, error.c_str());
    QVERIFY2(error.find("filesystem error") == std::string::npos, error.c_str());
    QVERIFY(fs::exists(folder / (stem + ".txt")));  // written before the failure: stays
    QCOMPARE(w->state().queue_files()[1]->status, std::string("COMPLETED"));
    QCOMPARE(w.dialogs->calls.back().kind, std::string("warning"));
    QCOMPARE(w.dialogs->calls.back().title, i18n.get("batch_finished_with_errors"));
    QCOMPARE(w.dialogs->calls.back().message, std::string("Completed: 1 | Errors: 1 | Cancelled: 0"));
    const std::string log = _log.str();
    QVERIFY(log.find("Falha na etapa export do item " + *failed.id) != std::string::npos);
    // Looks through everything logged so far, with the text that FakeEngine returns as the marker.
    QVERIFY(log.find(" hello") == std::string::npos);  // never the transcript
  }

  void cancel_during_the_first_of_three_files() {
    FakeEngine engine;
    engine.transcribe_gate = std::make_shared<Gate>();
    WindowUnderTest w(engine.backend());
    for (const auto& path : make_media("cancel1", {"a.wav", "b.wav", "c.wav"})) w->add_file_to_queue(path);
    w->state().set_project_dirty(false);
    w->start_batch_transcription();
    // Cancelling before the worker is inside a.wav could stop the batch with no transcription call
    // at all, and the count of 1 below would fail.
    QTRY_COMPARE(engine.transcribe_gate->waiting.load(), 1);
    w->cancel_batch();
    // The label changes within cancel_batch(), while the worker is still held at the gate.
    QCOMPARE(qs(w->lbl_global_status->text()), i18n.get("cancelling"));
    engine.transcribe_gate->release();  // its next progress report stops it
    QTRY_VERIFY(!w->state().is_processing());
    QCOMPARE(engine.transcribe_calls.load(), 1);
    QCOMPARE(engine.export_calls.load(), 0);
    for (const auto& entry : w->state().queue_files()) {
      // The interrupted file and the two that were not started end alike: CANCELLED, with progress
      // 0 rather than unset, and without an error.
      QCOMPARE(entry->status, std::string("CANCELLED"));
      QCOMPARE(entry->progress.value_or(-1), 0);
      QVERIFY(!entry->error && !entry->error_stage);
    }
    QCOMPARE(w.dialogs->calls.back().kind, std::string("info"));
    QCOMPARE(w.dialogs->calls.back().title, i18n.get("cancelled"));
    QCOMPARE(w.dialogs->calls.back().message, std::string("Completed: 0 | Errors: 0 | Cancelled: 3"));
    QVERIFY(!w->state().project_dirty());  // cancellations do not mark the project
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Ready."));
  }

  // A cancel that arrives during an export takes effect only after that file, so finished work is
  // kept and the remaining files are cancelled.
  void cancel_while_exporting_completes_that_file() {
    FakeEngine engine;
    engine.export_gate = std::make_shared<Gate>();
    WindowUnderTest w(engine.backend());
    for (const auto& path : make_media("cancel2", {"a.wav", "b.wav", "c.wav"})) w->add_file_to_queue(path);
    w->start_batch_transcription();
    QTRY_COMPARE(engine.export_gate->waiting.load(), 1);
    w->cancel_batch();
    engine.export_gate->release();
    QTRY_VERIFY(!w->state().is_processing());
    QCOMPARE(w->state().queue_files()[0]->status, std::string("COMPLETED"));
    QCOMPARE(w->state().queue_files()[1]->status, std::string("CANCELLED"));
    // The title says cancelled even though one file completed; the counts 1 + 0 + 2 cover all
    // three files.
    QCOMPARE(w.dialogs->calls.back().title, i18n.get("cancelled"));
    QCOMPARE(w.dialogs->calls.back().message, std::string("Completed: 1 | Errors: 0 | Cancelled: 2"));
    // The two fallbacks differ, so a missing selection and a missing result id cannot pass as
    // equal.
    QCOMPARE(w->state().current_selected_key().value_or(""), w->state().queue_files()[0]->result_id.value_or("?"));
  }

  // Two batches over one queue: the second may take what failed or is new, but not what has
  // completed.
  void rerun_takes_failed_cancelled_and_new_entries_only() {
    FakeEngine engine;
    engine.fail_transcription_of = "bad.wav";
    WindowUnderTest w(engine.backend());
    const auto media = make_media("rerun", {"good.wav", "bad.wav"});
    for (const auto& path : media) w->add_file_to_queue(path);
    core::SavedQueueEntry cancelled;
    cancelled.status = "CANCELLED";
    const auto extra = make_media("rerun", {"was_cancelled.wav"});
    w->add_file_to_queue(extra[0], cancelled);
    w->start_batch_transcription();
    QTRY_VERIFY(!w->state().is_processing());
    // good.wav, bad.wav and was_cancelled.wav: the failing call counts too, as it is counted
    // before it throws.
    QCOMPARE(engine.transcribe_calls.load(), 3);
    QCOMPARE(w->state().queue_files()[1]->status, std::string("ERROR"));
    QCOMPARE(w.dialogs->calls.back().kind, std::string("warning"));
    // The worker is idle here, so the setting can be changed; bad.wav will now succeed.
    engine.fail_transcription_of.clear();
    const auto added = make_media("rerun", {"new.wav"});
    w->add_file_to_queue(added[0]);
    w->start_batch_transcription();
    QTRY_VERIFY(!w->state().is_processing());
    QCOMPARE(engine.transcribe_calls.load(), 3 + 2);  // bad.wav and new.wav
    for (const auto& entry : w->state().queue_files()) QCOMPARE(entry->status, std::string("COMPLETED"));
    // A successful rerun must also clear the error left by the first one.
    QVERIFY(!w->state().queue_files()[1]->error);
    QCOMPARE(w.dialogs->calls.back().title, i18n.get("completed"));
  }

  void f5_while_running_cancels_instead_of_starting() {
    FakeEngine engine;
    engine.transcribe_gate = std::make_shared<Gate>();
    WindowUnderTest w(engine.backend());
    for (const auto& path : make_media("f5", {"a.wav", "b.wav"})) w->add_file_to_queue(path);
    w->show();
    QApplication::setActiveWindow(w.window);
    // Key shortcuts act only in an active window, so the test waits for activation before sending
    // F5.
    QVERIFY(QTest::qWaitForWindowActive(w.window));
    QTest::keyClick(w.window, Qt::Key_F5);
    QVERIFY(w->state().is_processing());
    QTRY_COMPARE(engine.transcribe_gate->waiting.load(), 1);
    QTest::keyClick(w.window, Qt::Key_F5);
    // The second F5 must set the running batch's cancel event at once, while the worker is still
    // held.
    QVERIFY(w->_cancel_event->is_set());
    QCOMPARE(qs(w->lbl_global_status->text()), i18n.get("cancelling"));
    engine.transcribe_gate->release();
    QTRY_VERIFY(!w->state().is_processing());
    QCOMPARE(engine.transcribe_calls.load(), 1);
    QCOMPARE(w.dialogs->calls.back().message, std::string("Completed: 0 | Errors: 0 | Cancelled: 2"));
  }

  // Closes the window while the worker is still held inside a transcription, so the worker
  // outlives the window and must end without touching it.
  void exit_during_a_batch_asks_about_unsaved_changes_then_cancels_and_closes() {
    FakeEngine engine;
    engine.transcribe_gate = std::make_shared<Gate>();
    auto gate = engine.transcribe_gate;
    // The worker is let go however the test ends, so that a failed check cannot hang it.
    auto release = qScopeGuard([gate] { gate->release(); });
    // Held on the heap so that the fixture can be destroyed in the middle of the test, before the
    // worker is released.
    auto w = std::make_unique<WindowUnderTest>(engine.backend());
    for (const auto& path : make_media("exit", {"a.wav"})) (*w)->add_file_to_queue(path);
    (*w)->start_batch_transcription();
    QTRY_COMPARE(gate->waiting.load(), 1);
    auto dialogs = w->dialogs;
    // Taken now because the queue is examined after the window has been deleted.
    auto queue = (*w)->_event_queue;
    auto cancel = (*w)->_cancel_event;
    // Without unsaved changes the second question would not be asked and the count of two calls
    // would fail.
    QVERIFY((*w)->state().project_dirty());
    // Used in the order of the questions: first leaving during processing, then losing the unsaved
    // changes.
    dialogs->yes_no_answers = {true, true};
    (*w)->request_exit();
    QCOMPARE(dialogs->calls.size(), std::size_t(2));
    QCOMPARE(dialogs->calls[0].message, i18n.get("exit_processing_confirm"));
    QCOMPARE(dialogs->calls[1].message, i18n.get("unsaved_confirm"));
    QVERIFY(cancel->is_set());
    // The window is deleted through a deferred delete event, which is sent here by hand so that
    // the pointer can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w->window.isNull());
    w.reset();
    // the worker ends on its own; what it posts is dropped
    gate->release();
    // Also keeps the engine alive long enough: the worker's lambdas point to it, so the thread
    // must be gone before this function returns.
    QTRY_COMPARE(KelvaroProApp::running_background_threads(), 0);
    QVERIFY(queue->closed());
    // A closed queue takes nothing in, so the worker's last events leave no trace.
    QCOMPARE(queue->size(), std::size_t(0));
  }

  void real_batch_with_tiny_en() {
    const fs::path model = fs::path(models_dir()) / "tiny.en";
    // A missing model skips the test rather than failing it, as the model has to be fetched
    // separately.
    if (!fs::exists(model / "model.bin"))
      QSKIP(("model tiny.en missing at " + model.string() + " (scripts/fetch-models.sh)").c_str());
    const fs::path clip = fs::path(VP_SHARED_DIR) / "media" / "jfk.flac";
    if (!fs::exists(clip)) QSKIP("speech clip missing");
    const fs::path folder = root() / "real";
    fs::create_directories(folder);
    // Outputs are written beside the media file, so the clip is copied to keep the shared folder
    // unchanged.
    fs::copy_file(clip, folder / "jfk.flac");

    WindowUnderTest w(ui::BatchBackend{});
    w->state().var_model.set("tiny.en");
    w->state().var_device.set("cpu");
    w->state().var_language.set("en");
    // Only SRT is ticked here; the jfk.txt expected below relies on plain text being ticked in a
    // new window.
    w->state().var_fmt_srt.set(true);
    w->add_file_to_queue((folder / "jfk.flac").string());
    w->start_batch_transcription();
    QTRY_VERIFY_WITH_TIMEOUT(!w->state().is_processing(), 300000);
    const auto& entry = *w->state().queue_files()[0];
    QCOMPARE(entry.status, std::string("COMPLETED"));
    QVERIFY(fs::exists(folder / "jfk.txt"));
    QVERIFY(fs::exists(folder / "jfk.srt"));
    const auto& result = w->state().results().at(entry.result_id.value());
    QVERIFY(!result.segments.empty());
    QCOMPARE(w->state().current_selected_key().value_or(""), result.id);
    const std::string text = w->tab_editor_view->editor_text();
    // One characteristic word is enough and does not tie the test to the model's exact wording or
    // punctuation.
    QVERIFY2(text.find("country") != std::string::npos, text.c_str());
    QCOMPARE(w.dialogs->calls.back().title, i18n.get("completed"));
    QCOMPARE(w.dialogs->calls.back().message, std::string("Completed: 1 | Errors: 0 | Cancelled: 0"));
  }
};

// Supplies main() with a QApplication. The .moc include below it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(BatchTest)
#include "test_batch.moc"
