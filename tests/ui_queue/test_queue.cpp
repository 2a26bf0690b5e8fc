// The media queue: rows, sizes, adding files and folders, duplicates,
// removing and clearing, the overall progress and the output folder.

#include <filesystem>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolTip>
#include <QtTest>

#include "kelvaro_pro/ui/components/elided_label.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/ui_text.h"
#include "window_fixture.h"
#include "working_directory.h"

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
using kp_test::WorkingDirectory;
using kp_test::write_file;
using ui::KelvaroProApp;
namespace fs = std::filesystem;

namespace {

// Returns the stored spelling of each path in queue order, so a comparison with a literal list
// checks order, count and spelling at once.
std::vector<std::string> queued_paths(const KelvaroProApp& app) {
  std::vector<std::string> paths;
  for (const auto& entry : app.state().queue_files()) paths.push_back(entry->path);
  return paths;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. One object serves the whole run, so _tmp is shared between tests: each
// test keeps to its own subfolder or file names. Creating clip.mp3 or missing.wav directly in
// root() would break the checks that expect "N/A".
class QueueTest : public QObject {
  Q_OBJECT

  QTemporaryDir _tmp;
  fs::path root() const { return fs::path(_tmp.path().toStdString()); }

 private slots:
  // Runs before each test and each data row. Many checks compare with literal English texts such
  // as "Overall Progress: 0/2", so a language left over from elsewhere would make them fail.
  void init() { i18n.set_language("en"); }

  // ---------------------------------------------------------------- row
  void file_size_text_data() {
    // Sizes are divided by 1024 and shown with one decimal, in KB below 1048576 bytes and in MB
    // from there on.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << qint64(0) << "0.0 KB";
    QTest::newRow("512") << qint64(512) << "0.5 KB";
    // 1023 / 1024 is 0.999, which rounds up to 1.0.
    QTest::newRow("1023") << qint64(1023) << "1.0 KB";
    // The unit is chosen from the byte count before rounding: 1048575 / 1024 is 1023.999, shown as
    // "1024.0 KB" and not as "1.0 MB".
    QTest::newRow("just below 1 MiB") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
    // 5 GiB is 5368709120 bytes, and divided by 1048576 that gives 5120.0. The value does not fit
    // in 32 bits, so the row also catches a narrowed size. The leading qint64(5) makes the whole
    // product 64-bit; in plain int it would overflow.
    QTest::newRow("5 GiB stays in MB") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
  }
  void file_size_text() {
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    const fs::path file = root() / "size.bin";
    write_file(file, 0);
    // Resizing extends the empty file without writing its contents, which keeps the 5 GiB row
    // quick and small on file systems that support sparse files.
    fs::resize_file(file, static_cast<std::uintmax_t>(bytes));  // sparse
    QCOMPARE(QString::fromStdString(ui::get_file_size_str(file.string())), expected);
    fs::remove(file);
  }
  void file_size_unreadable_is_na() {
    QCOMPARE(ui::get_file_size_str((root() / "missing.wav").string()), std::string("N/A"));
    // A directory exists but has no file size to show, so it must give the same text as a missing
    // path.
    QCOMPARE(ui::get_file_size_str(root().string()), std::string("N/A"));
  }

  // Each row names a status, an optional message and what the queue row must then show. RUNNING is
  // the one status here that disables the remove button.
  void row_status_display_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("removable");
    QTest::newRow("pending") << "PENDING"
                             << ""
                             << "Pending"
                             << "#3b82f6" << true;
    QTest::newRow("running") << "RUNNING"
                             << ""
                             << "Transcribing..."
                             << "#f59e0b" << false;
    QTest::newRow("completed") << "COMPLETED"
                               << ""
                               << "Completed"
                               << "#10b981" << true;
    // The message is passed through untranslated and joined to the translated status word with a
    // colon.
    QTest::newRow("error with message") << "ERROR"
                                        << "Disco cheio"
                                        << "Error: Disco cheio"
                                        << "#ef4444" << true;
    // The test turns an empty string into nullopt, so this row covers an error that comes without
    // a message: the status word stands alone, with no colon.
    QTest::newRow("error with empty message") << "ERROR"
                                              << ""
                                              << "Error"
                                              << "#ef4444" << true;
    QTest::newRow("cancelled") << "CANCELLED"
                               << ""
                               << "Cancelled"
                               << "#6b7280" << true;
    // A status outside the known set is shown as its own word, still followed by the message, and
    // falls back to the blue of PENDING with removal allowed.
    QTest::newRow("unknown word") << "FOO"
                                  << "bar"
                                  << "FOO: bar"
                                  << "#3b82f6" << true;
  }
  void row_status_display() {
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(QString, text);
    QFETCH(QString, color);
    QFETCH(bool, removable);
    auto entry = std::make_shared<ui::QueueEntry>();
    // The file is never created, which is why the size label below reads "(N/A)". The name label
    // shows just the last part of the path.
    entry->path = (root() / "clip.mp3").string();
    ui::QueueItemWidget row(nullptr, entry);
    QCOMPARE(row.lbl_name->text(), QString("clip.mp3"));
    QCOMPARE(row.lbl_size->text(), QString("(N/A)"));
    QCOMPARE(row.lbl_status->text(), QString("Pending"));
    // Passing through RUNNING at 40 first moves the bar and disables the button. The checks after
    // the next call then prove that it sets text, colour, button and bar itself instead of leaving
    // the initial values in place.
    row.show_internal_status("RUNNING", 40);
    row.show_internal_status(status.toStdString(), 0,
                             error.isEmpty() ? std::nullopt : std::optional(error.toStdString()));
    QCOMPARE(row.lbl_status->text(), text);
    QCOMPARE(QString::fromStdString(row.status_color()), color);
    QCOMPARE(row.btn_remove->isEnabled(), removable);
    QCOMPARE(row.pbar->value(), 0);
  }

  // Contrasts the two ways to change a row: update_status leaves alone what the caller omits,
  // while show_internal_status sets the whole look from the status and puts the bar back to 0 when
  // no progress is given.
  void row_update_status_keeps_colour_and_bar_when_not_given() {
    auto entry = std::make_shared<ui::QueueEntry>();
    entry->path = "x.wav";
    std::vector<std::string> removed;
    ui::QueueItemWidget row(nullptr, entry, [&](const std::string& p) { removed.push_back(p); });
    row.show_internal_status("RUNNING", 5);
    row.update_status("Transcribing... 42%", 42);
    QCOMPARE(row.status_color(), std::string("#f59e0b"));
    // The expected value is scaled from the bar's own maximum, so the check holds whatever
    // resolution the bar uses: a maximum of 1000 would give 420, one of 100 gives 42.
    QCOMPARE(row.pbar->value(), row.pbar->maximum() * 42 / 100);
    row.update_status("other");
    QCOMPARE(row.pbar->value(), row.pbar->maximum() * 42 / 100);
    row.show_internal_status("PENDING");
    QCOMPARE(row.pbar->value(), 0);
    // The row does not remove itself; the click hands the entry's path to the callback given at
    // construction.
    row.btn_remove->click();
    QCOMPARE(removed, std::vector<std::string>{"x.wav"});
  }

  // A long name or status is shortened in its own row; it never widens the
  // rows or pushes the remove button and the status out of sight.
  void long_names_and_statuses_give_way_data() {
    QTest::addColumn<bool>("long_name");
    QTest::addColumn<bool>("long_error");
    QTest::newRow("long name") << true << false;
    QTest::newRow("long error") << false << true;
    QTest::newRow("both") << true << true;
  }
  void long_names_and_statuses_give_way() {
    QFETCH(bool, long_name);
    QFETCH(bool, long_error);
    // The long name has 11 + 180 + 8 = 199 characters: far too wide for the row, yet within the
    // 255-byte limit that common file systems put on a file name, so the file can really be
    // created.
    const std::string name = long_name ? "Entrevista_" + std::string(180, 'x') + "_fim.wav" : "longa.wav";
    const std::string error = long_error ? "Falha ao decodificar " + std::string(300, 'y') + " fim" : "";
    write_file(root() / "a.wav");
    write_file(root() / name);
    WindowUnderTest w;
    // The smallest size the window allows is the tightest layout a row can meet, so fitting here
    // is the hard case.
    w->resize(w->minimumSize());
    w->show();
    w->tabview->setCurrentIndex(0);
    auto short_entry = w->add_file_to_queue((root() / "a.wav").string());
    auto long_entry = w->add_file_to_queue((root() / name).string());
    if (long_error) w->_set_item_state(*long_entry->id, "ERROR", error, "transcription");
    // Layout work is partly done through posted events. Without these rounds the geometry read
    // below could be that of a layout not yet settled.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    QWidget* viewport = w->tab_queue_view->scroll_queue->scroll_area->viewport();
    for (const auto& entry : {short_entry, long_entry}) {
      ui::QueueItemWidget* row = entry->widget;
      QVERIFY(row->width() <= viewport->width());
      // Equal widths show that the long text did not stretch its own row beyond that of its short
      // neighbour.
      QCOMPARE(row->width(), short_entry->widget->width());
      for (QWidget* part : {static_cast<QWidget*>(row->btn_remove), static_cast<QWidget*>(row->lbl_status),
                            static_cast<QWidget*>(row->lbl_name)}) {
        // Each part's rectangle is translated into viewport coordinates, since its own position is
        // relative to its parent. The whole rectangle must lie inside, so a part that is cut off
        // at the edge fails as well.
        const QRect in_viewport(part->mapTo(viewport, QPoint(0, 0)), part->size());
        QVERIFY2(viewport->rect().contains(in_viewport), part->metaObject()->className());
      }
    }
    ui::QueueItemWidget* row = long_entry->widget;
    QCOMPARE(qs(row->lbl_name->text()), name);  // the whole text stays the label's text
    // Must be elided exactly when the name is long: the short "longa.wav" has to stay whole even
    // in the smallest window, also when the status beside it is long.
    QCOMPARE(row->lbl_name->is_elided(), long_name);
    if (long_name) {
      const QString shown = row->lbl_name->shown_text();
      // U+2026 is the single ellipsis character. The cut is in the middle, so the start of the
      // name and its extension both stay readable.
      QVERIFY(shown.contains(QChar(0x2026)));
      QVERIFY2(shown.startsWith(QStringLiteral("Entrevista_")) && shown.endsWith(QStringLiteral("_fim.wav")),
               qPrintable(shown));  // shortened in the middle
    }
    QCOMPARE(row->lbl_status->is_elided(), long_error);
    if (long_error) {
      QCOMPARE(qs(row->lbl_status->text()), "Error: " + error);
      QVERIFY(row->lbl_status->shown_text().startsWith(QStringLiteral("Error: Falha")));
    }
    // Measures the text as painted, after shortening, against the label's real width; an elided
    // text that still overflowed would be clipped.
    QVERIFY(row->lbl_status->fontMetrics().horizontalAdvance(row->lbl_status->shown_text()) <=
            row->lbl_status->width());

    // resting on a shortened text shows the whole of it; a whole text shows none
    for (ui::ElidedLabel* label : {row->lbl_name, row->lbl_status, short_entry->widget->lbl_name}) {
      QToolTip::hideText();
      // Hiding a tooltip may take effect with a delay, so the test waits. Otherwise the tooltip of
      // the previous label could be mistaken for one shown by this label.
      QTRY_VERIFY(!QToolTip::isVisible());
      // Sending the help event directly stands in for resting the mouse on the label, so the test
      // depends neither on the pointer nor on the hover delay.
      QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
      QCoreApplication::sendEvent(label, &help);
      if (label->is_elided())
        QCOMPARE(QToolTip::text(), label->text());
      else
        QVERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // ---------------------------------------------------------------- adding
  void duplicates_are_queued_once_by_absolute_path() {
    WindowUnderTest w;
    write_file(root() / "dup" / "Clip.wav");
    write_file(root() / "dup" / "clip.wav");
    // The relative spellings below are resolved against the current directory, so it has to be
    // root() for them to name the same file as the absolute path.
    WorkingDirectory cwd(root());
    const std::string absolute = (root() / "dup" / "Clip.wav").string();
    QVERIFY(w->add_file_to_queue("dup/Clip.wav"));
    // The successful add marked the project as changed. Resetting the flag here lets the later
    // check prove that a refused duplicate leaves the project untouched.
    w->state().set_project_dirty(false);
    QVERIFY(!w->add_file_to_queue(absolute));
    // Reduces to dup/Clip.wav once the ".." and the doubled slash are resolved, so comparing raw
    // strings would not catch it.
    QVERIFY(!w->add_file_to_queue("dup/../dup//Clip.wav"));
    QVERIFY(!w->add_file_to_queue("./dup/Clip.wav"));
    QVERIFY(!w->state().project_dirty());
    // A duplicate is refused silently, by an empty return value alone.
    QVERIFY(w.dialogs->calls.empty());
    QVERIFY(w->add_file_to_queue("dup/clip.wav"));  // case differs: a second entry
    QCOMPARE(queued_paths(*w.window), (std::vector<std::string>{"dup/Clip.wav", "dup/clip.wav"}));
    // the path is kept as supplied, ids are fresh 32-digit hex
    const auto& first = *w->state().queue_files()[0];
    QCOMPARE(first.id->size(), std::size_t(32));
    QVERIFY(first.id->find_first_not_of("0123456789abcdef") == std::string::npos);
    QVERIFY(*w->state().queue_files()[0]->id != *w->state().queue_files()[1]->id);
    QCOMPARE(first.status, std::string("PENDING"));
    QCOMPARE(qs(first.widget->lbl_name->text()), std::string("Clip.wav"));
    QCOMPARE(w->tab_queue_view->scroll_queue->stacked_widgets().size(), 2);
    QCOMPARE(qs(w->tab_queue_view->lbl_batch_progress->text()), std::string("Overall Progress: 0/2"));

    // a removed or cleared file can be queued again, under another spelling too
    w->remove_file_from_queue("dup/Clip.wav");
    // The absolute spelling becomes the stored one now, and the relative spelling is the
    // duplicate: whichever comes first wins.
    QVERIFY(w->add_file_to_queue(absolute));
    QVERIFY(!w->add_file_to_queue("dup/Clip.wav"));
    w->clear_queue();
    QVERIFY(w->add_file_to_queue("./dup/clip.wav"));
    QVERIFY(w->add_file_to_queue("dup/Clip.wav"));
    QCOMPARE(queued_paths(*w.window), (std::vector<std::string>{"./dup/clip.wav", "dup/Clip.wav"}));
  }

  void add_files_dialog_takes_media_files_only() {
    WindowUnderTest w;
    const fs::path media = root() / "pick" / "talk.Mp3";
    const fs::path other = root() / "pick" / "notes.txt";
    const fs::path dotonly = root() / "pick" / ".mp3";
    for (const auto& p : {media, other, dotonly}) write_file(p);
    // The scripted dialog hands out its answers in order, one per call, and acts as cancelled when
    // none is left.
    w.dialogs->file_answers = {{other.string(), media.string(), dotonly.string()}, {}};
    w->add_files_dialog();
    // The extension is matched without regard to case, so talk.Mp3 is taken. A file named just
    // ".mp3" is left out: a leading dot starts a hidden file's name and not an extension, which is
    // also how std::filesystem sees it.
    QCOMPARE(queued_paths(*w.window), std::vector<std::string>{media.string()});
    const auto call = w.dialogs->calls.at(0);
    QCOMPARE(call.kind, std::string("open_files"));
    QCOMPARE(call.title, i18n.get("select_media"));
    QCOMPARE(call.filters.size(), std::size_t(2));
    QCOMPARE(call.filters[0].first, i18n.get("media_files"));
    QCOMPARE(call.filters[0].second,
             std::string("*.wav *.mp3 *.m4a *.ogg *.flac *.aac *.wma *.mp4 *.mkv *.avi *.mov *.webm *.wmv"));
    QCOMPARE(call.filters[1], (ui::FileFilter{i18n.get("all_files"), "*.*"}));
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Ready."));
    // only other types: nothing, no message
    w.dialogs->file_answers = {{other.string()}};
    w->add_files_dialog();
    w->add_files_dialog();  // cancelled
    QCOMPARE(w->state().queue_files().size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls.size(), std::size_t(3));
  }

  void folder_scan_adds_sorted_media_in_one_go() {
    // The tree mixes nested folders, upper-case extensions, files to skip (notes.txt, clip.mpeg,
    // noext) and a link to a folder outside. Five files qualify; linked.wav is not among them
    // because the scan does not follow directory links.
    const fs::path tree = root() / "tree";
    for (const char* name :
         {"b/z.wav", "b/A.MP4", "a/deep/er/x.flac", "c.ogg", "B.webm", "notes.txt", "a/clip.mpeg", "noext"})
      write_file(tree / name);
    const fs::path outside = root() / "outside";
    write_file(outside / "linked.wav");
    fs::create_directory_symlink(outside, tree / "link");
    WindowUnderTest w;
    w->_cancel_event->set();  // adding a folder clears it
    w.dialogs->folder_answers = {tree.string()};
    w->add_folder_dialog();
    QCOMPARE(w.dialogs->calls.at(0).title, i18n.get("select_media_folder"));
    QVERIFY(!w->_cancel_event->is_set());
    // The scanning text is set before the call returns, while the result arrives later through the
    // event loop. That is why the next check waits instead of comparing once.
    QCOMPARE(qs(w->lbl_global_status->text()), i18n.get("scanning_folder"));
    QTRY_COMPARE(qs(w->lbl_global_status->text()), std::string("5 files added to the queue."));
    std::vector<std::string> expected;
    // Paths are sorted as plain strings, so upper case comes before lower case: "B.webm" precedes
    // "a/deep/er/x.flac", and "b/A.MP4" precedes "b/z.wav".
    for (const char* name : {"B.webm", "a/deep/er/x.flac", "b/A.MP4", "b/z.wav", "c.ogg"})
      expected.push_back((tree / name).string());
    QCOMPARE(queued_paths(*w.window), expected);
    QVERIFY(w->state().project_dirty());

    // all queued already: the full count, nothing added
    w.dialogs->folder_answers = {tree.string()};
    // The message counts the files found, not the ones newly queued. Waiting for the same text
    // again is still a real check, because the scanning text has replaced it in the meantime.
    w->add_folder_dialog();
    QTRY_COMPARE(qs(w->lbl_global_status->text()), std::string("5 files added to the queue."));
    QCOMPARE(w->state().queue_files().size(), std::size_t(5));

    // no media at all
    fs::create_directories(root() / "empty");
    w.dialogs->folder_answers = {(root() / "empty").string()};
    w->add_folder_dialog();
    QTRY_COMPARE(qs(w->lbl_global_status->text()), std::string("0 files added to the queue."));

    // a cancelled chooser starts nothing
    w->add_folder_dialog();
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("0 files added to the queue."));
  }

  // A long folder: the entries are queued at once, the rows below the first screenful come
  // later in queue order, a row read before its turn is made on the spot, and every row is
  // the one that would have been made at once.
  void long_folder_rows_come_later_and_match_eager_ones() {
    const fs::path tree = root() / "long";
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.wav", i);
      // File i is i * 300 bytes long, so the size labels vary along the list and a row attached to
      // the wrong entry would show. File 1 has 300 bytes, which is 0.29 KB and appears as "(0.3
      // KB)".
      write_file(tree / name, static_cast<std::size_t>(i) * 300);
      paths.push_back((tree / name).string());
    }
    WindowUnderTest w;
    ui::ScrollFrame* list = w->tab_queue_view->scroll_queue;
    // Calls the last step of a scan directly, without a worker. Control returns before the event
    // loop runs, so the half-built state can be examined here.
    w->_finish_folder_scan(paths);
    QCOMPARE(queued_paths(*w.window), paths);
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("100 files added to the queue."));
    QCOMPARE(qs(w->tab_queue_view->lbl_batch_progress->text()), std::string("Overall Progress: 0/100"));
    QVERIFY(w->rows_due());
    QVERIFY(list->stacked_widgets().size() < 100);

    // an entry removed before its row was made never gets one
    const std::string removed = paths[70];
    w->remove_file_from_queue(removed);
    QCOMPARE(w->state().queue_files().size(), std::size_t(99));
    // a state set on an entry whose row is still due: the rows through it are made now
    const auto failed = w->state().queue_files()[79];  // f080.wav
    w->_set_item_state(*failed->id, "ERROR", std::string("falhou"), std::string("transcription"));
    // made() looks at the row without creating it, so this must come before the line below: going
    // through the widget itself would make the row on the spot and hide a failure.
    QVERIFY(failed->widget.made() != nullptr);
    QCOMPARE(qs(failed->widget->lbl_status->text()), std::string("Error: falhou"));
    // Rows are made strictly in queue order, so reaching index 79 means making indexes 0 to 79: 80
    // rows. Making only the one asked for would put it in the wrong place in the list.
    QCOMPARE(list->stacked_widgets().size(), 80);

    // Waiting runs the event loop, which makes the remaining 19 of the 99 rows.
    QTRY_VERIFY(!w->rows_due());
    const QList<QWidget*> rows = list->stacked_widgets();
    QCOMPARE(rows.size(), 99);
    for (int i = 0; i < rows.size(); ++i) {
      const auto& entry = w->state().queue_files()[static_cast<std::size_t>(i)];
      ui::QueueItemWidget* row = entry->widget;
      // The n-th widget in the list must belong to the n-th entry; late rows must not change the
      // order on screen.
      QCOMPARE(static_cast<QWidget*>(row), rows[i]);
      QCOMPARE(row->file_info.get(), entry.get());
      // A reference row built at once from the same entry and given the same state. Comparing
      // against it covers the failed entry too, whose state was set while its row was still due.
      ui::QueueItemWidget eager(nullptr, entry);
      eager.show_internal_status(entry->status, *entry->progress, entry->error);
      QCOMPARE(row->lbl_name->text(), eager.lbl_name->text());
      QCOMPARE(row->lbl_size->text(), eager.lbl_size->text());
      QCOMPARE(row->lbl_status->text(), eager.lbl_status->text());
      QCOMPARE(row->status_color(), eager.status_color());
      QCOMPARE(row->pbar->value(), eager.pbar->value());
      QCOMPARE(row->btn_remove->isEnabled(), eager.btn_remove->isEnabled());
      QCOMPARE(row->lbl_name->font(), eager.lbl_name->font());
      QCOMPARE(row->lbl_status->font(), eager.lbl_status->font());
    }
    QCOMPARE(qs(w->state().queue_files()[1]->widget->lbl_size->text()), std::string("(0.3 KB)"));
    // the status is drawn in its colour, also after a change on a row already shown
    w->show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    const auto drawn = [](ui::QueueItemWidget* row) {
      // Styling may still be pending on the label. Polishing it first makes the palette hold the
      // colour that will be painted.
      row->lbl_status->ensurePolished();
      return row->lbl_status->palette().color(row->lbl_status->foregroundRole()).name().toStdString();
    };
    // (in the light appearance's shade of each status colour, dark enough to read on the row)
    QCOMPARE(drawn(w->state().queue_files()[0]->widget), std::string("#1d4ed8"));
    QCOMPARE(drawn(failed->widget), std::string("#b91c1c"));
    w->_set_item_state(*failed->id, "COMPLETED", std::nullopt, std::nullopt);
    QCOMPARE(drawn(failed->widget), std::string("#065f46"));
    // A colour with no light shade assigned to it is drawn exactly as given.
    failed->widget->update_status("x", std::nullopt, std::string("#123456"));  // outside the table
    QCOMPARE(drawn(failed->widget), std::string("#123456"));
    failed->widget->show_internal_status("CANCELLED");
    QCOMPARE(drawn(failed->widget), std::string("#4b5563"));

    // clearing while rows are due: none appears afterwards
    w->clear_queue();
    w->_finish_folder_scan(paths);
    QVERIFY(w->rows_due());
    w->clear_queue();
    QVERIFY(!w->rows_due());
    // Gives leftover row-making work the chance to run; if clearing had not called it off, rows
    // would turn up here.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(list->stacked_widgets().size(), 0);
    QVERIFY(w->state().queue_files().empty());
  }

  void cancelled_scan_posts_nothing() {
    const fs::path tree = root() / "cancelled";
    write_file(tree / "one.wav");
    WindowUnderTest w;
    w->_event_queue->set_wake({});  // this test drains the queue itself
    auto context = w->_worker_context();
    context.cancel->set();
    // The worker function is called directly on this thread, so it has finished when it returns
    // and the queue size can be read without waiting.
    KelvaroProApp::_worker_scan_folder(context, tree.string());
    QCOMPARE(w->_event_queue->size(), std::size_t(0));
    context.cancel->clear();
    KelvaroProApp::_worker_scan_folder(context, tree.string());
    // A finished scan posts a single event for the whole folder, however many files it found.
    QCOMPARE(w->_event_queue->size(), std::size_t(1));
    // an unreadable (missing) folder finds nothing, silently
    KelvaroProApp::_worker_scan_folder(context, (root() / "nope").string());
    // Two events are waiting and are handled in order: the first queues one.wav, the second
    // reports the missing folder. The status therefore ends at 0 files while the queue still holds
    // 1 entry.
    w->_drain_worker_events();
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("0 files added to the queue."));
    QCOMPARE(w->state().queue_files().size(), std::size_t(1));
  }

  // ---------------------------------------------------------------- removing
  void remove_and_clear_are_refused_while_running() {
    WindowUnderTest w;
    write_file(root() / "rm" / "a.wav");
    write_file(root() / "rm" / "b.wav");
    w->add_file_to_queue((root() / "rm" / "a.wav").string());
    w->add_file_to_queue((root() / "rm" / "b.wav").string());
    // Adding the files set the flag; it is cleared so that the check below shows the refused calls
    // changed nothing.
    w->state().set_project_dirty(false);
    w->state().set_processing(true);
    w->remove_file_from_queue((root() / "rm" / "a.wav").string());
    w->clear_queue();
    QCOMPARE(w->state().queue_files().size(), std::size_t(2));
    QVERIFY(!w->state().project_dirty());
    w->state().set_processing(false);

    // the row's button removes its own entry
    QPointer<ui::QueueItemWidget> row = w->state().queue_files()[0]->widget;
    row->btn_remove->click();
    QCOMPARE(queued_paths(*w.window), std::vector<std::string>{(root() / "rm" / "b.wav").string()});
    QVERIFY(w->state().project_dirty());
    // The row is deleted later and not during its own button's click, which is still being handled
    // inside it. Deferred deletions wait for the event loop, so the test delivers them explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(row.isNull());
    QCOMPARE(qs(w->tab_queue_view->lbl_batch_progress->text()), std::string("Overall Progress: 0/1"));

    w->clear_queue();
    QVERIFY(w->state().queue_files().empty());
    QCOMPARE(w->tab_queue_view->pbar_global->value(), 0);
    QCOMPARE(qs(w->tab_queue_view->lbl_batch_progress->text()), std::string("Overall Progress: 0/0"));
    w->state().set_project_dirty(false);
    w->clear_queue();  // already empty: still a change
    QVERIFY(w->state().project_dirty());
  }

  // The entry refers to its result by result_id, but the results are kept separately: taking the
  // file off the queue must not discard a finished transcription.
  void removing_a_completed_entry_keeps_its_result() {
    WindowUnderTest w;
    core::SavedQueueEntry stored;
    stored.id = "e1";
    stored.status = "COMPLETED";
    stored.result_id = "r1";
    // An entry restored from stored data is accepted although done.wav does not exist on disk.
    w->add_file_to_queue("done.wav", stored, false);
    core::TranscriptionResult result;
    result.id = "r1";
    result.display_name = "done.wav (/x)";
    w->state().store_result("r1", result, false);
    w->remove_file_from_queue("done.wav");
    QVERIFY(w->state().queue_files().empty());
    QCOMPARE(w->state().results().size(), std::size_t(1));
  }

  void restored_entries_and_overall_progress() {
    WindowUnderTest w;
    const char* statuses[] = {"COMPLETED", "COMPLETED", "ERROR", "PENDING", "CANCELLED"};
    int i = 0;
    for (const char* status : statuses) {
      core::SavedQueueEntry stored;
      stored.id = std::string("id") + std::to_string(i);
      stored.status = status;
      if (std::string(status) == "ERROR") stored.error = "falhou";
      // The counter is raised only here, after the id was built from it, so entry id0 goes with
      // f0.wav. Passing false keeps the restore from marking the project as changed, which is
      // checked after the loop.
      w->add_file_to_queue("f" + std::to_string(i++) + ".wav", stored, false);
    }
    QVERIFY(!w->state().project_dirty());
    QCOMPARE(*w->state().queue_files()[0]->id, std::string("id0"));
    // The fallback of -1 tells a missing progress apart from a real 0. A restored COMPLETED entry
    // is filled up to 100 although none was stored; an ERROR entry gets 0.
    QCOMPARE(w->state().queue_files()[0]->progress.value_or(-1), 100);
    QCOMPARE(w->state().queue_files()[0]->widget->pbar->value(), w->state().queue_files()[0]->widget->pbar->maximum());
    QCOMPARE(w->state().queue_files()[2]->progress.value_or(-1), 0);
    QCOMPARE(qs(w->state().queue_files()[2]->widget->lbl_status->text()), std::string("Error: falhou"));
    // Only COMPLETED entries count as done: two of the five, so the bar stands at two fifths of
    // its maximum. Failed and cancelled entries stay in the total without adding progress.
    QCOMPARE(qs(w->tab_queue_view->lbl_batch_progress->text()), std::string("Overall Progress: 2/5"));
    QCOMPARE(w->tab_queue_view->pbar_global->value(), w->tab_queue_view->pbar_global->maximum() * 2 / 5);
    // an empty stored id gets a new one
    core::SavedQueueEntry blank;
    blank.id = "";
    auto entry = w->add_file_to_queue("blank.wav", blank, false);
    QCOMPARE(entry->id->size(), std::size_t(32));
  }

  // ---------------------------------------------------------------- queue tab
  void output_folder_choice() {
    WindowUnderTest w;
    WorkingDirectory cwd(root());
    ui::TabQueue* tab = w->tab_queue_view;
    QCOMPARE(tab->output_folder(), fs::absolute(root()).string());
    w->add_file_to_queue("/media/first/one.wav");
    w->add_file_to_queue("/media/second/two.wav");
    QCOMPARE(tab->output_folder(), std::string("/media/first"));
    core::TranscriptionResult relative;
    relative.id = "r1";
    relative.original_path = "sub/clip.wav";
    core::TranscriptionResult other;
    other.id = "r2";
    other.original_path = "/elsewhere/x.wav";
    w->state().store_result("r1", relative, false);
    w->state().store_result("r2", other, false);
    w->state().set_current_selected_key("r2");
    // r1 decides although r2 is the selected result. Its path is relative, so it is resolved
    // against the current directory, giving root()/sub.
    QCOMPARE(tab->output_folder(), (fs::absolute(root()) / "sub").string());
    w->state().find_result("r1")->original_path.reset();
    // With no path on r1 the answer is the current directory; it does not move on to r2 or to the
    // queued files.
    QCOMPARE(tab->output_folder(), fs::absolute(root()).string());

    // what the opener gets: one argument, never taken for an option
    QCOMPARE(ui::TabQueue::opener_argument("/media/first"), std::string("/media/first"));
    QCOMPARE(ui::TabQueue::opener_argument("sub dir; rm -rf x"), std::string("sub dir; rm -rf x"));
    // A leading dash would look like an option to the program, so the path is made absolute and
    // starts with a slash. Other relative paths, such as the one above with its spaces and
    // semicolon, are passed on unchanged.
    QCOMPARE(ui::TabQueue::opener_argument("-odd"), (fs::absolute(root()) / "-odd").string());
    QCOMPARE(ui::TabQueue::opener_argument(""), fs::absolute(root()).string());
  }

  void missing_opener_is_reported_in_an_error_box() {
    WindowUnderTest w;
    const QByteArray old_path = qgetenv("PATH");
    // Points PATH at a folder that does not exist, so no opener program can be found.
    qputenv("PATH", QByteArray((root() / "no-programs-here").string().c_str()));
    w->tab_queue_view->btn_open_folder->click();
    // Restored before the checks, because a failing QCOMPARE returns from the test at once and
    // would leave the later tests with the broken PATH.
    qputenv("PATH", old_path);
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("error"));
    QCOMPARE(w.dialogs->calls[0].title, i18n.get("error"));
    QVERIFY(!w.dialogs->calls[0].message.empty());
  }

  void start_button_switches_between_start_and_cancel() {
    WindowUnderTest w;
    ui::TabQueue* tab = w->tab_queue_view;
    QCOMPARE(qs(ui::shown_caption(tab->btn_start->text())), i18n.get("start_transcription"));
    QCOMPARE(tab->btn_start->property("kpButton").toString(), QString("success"));
    // start with an empty queue: the notice
    tab->btn_start->click();
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("info"));
    QCOMPARE(w.dialogs->calls[0].title, i18n.get("notice"));
    QCOMPARE(w.dialogs->calls[0].message, i18n.get("no_pending_files"));

    // The state flag and the tab are switched separately: the first decides what a click does, the
    // second how the button looks. Setting just one would leave the two out of step.
    w->state().set_processing(true);
    tab->set_processing(true);
    QCOMPARE(qs(ui::shown_caption(tab->btn_start->text())), i18n.get("cancel_transcription"));
    QCOMPARE(tab->btn_start->property("kpButton").toString(), QString("danger"));
    tab->btn_start->click();
    // A click while running only asks for cancellation and shows the cancelling text. No run
    // exists here to end by itself, so the test resets both flags by hand afterwards.
    QVERIFY(w->_cancel_event->is_set());
    QCOMPARE(qs(w->lbl_global_status->text()), i18n.get("cancelling"));
    w->state().set_processing(false);
    tab->set_processing(false);
    QCOMPARE(qs(ui::shown_caption(tab->btn_start->text())), i18n.get("start_transcription"));
    QVERIFY(tab->btn_start->isEnabled());
  }
};

// Provides a main with a QApplication, which must exist before the widgets these tests create. The
// moc include after it is needed because the Q_OBJECT class is defined in a source file and not in
// a header.
QTEST_MAIN(QueueTest)
#include "test_queue.moc"
