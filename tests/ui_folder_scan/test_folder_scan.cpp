// The window's "add folder" queues what the core's folder scan finds, in its order: on the
// tree with every kind of entry that the command line's test walks too.

#include <filesystem>
#include <string>
#include <vector>

#include <QtTest>

#include "kelvaro_pro/core/media_folder_scan.h"
#include "scan_tree.h"
#include "window_fixture.h"

using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
namespace fs = std::filesystem;

class FolderScanTest : public QObject {
  Q_OBJECT

  QTemporaryDir _tmp;

 private slots:
  void init() { i18n.set_language("en"); }

  void the_queue_gets_the_scans_files_in_its_order() {
    const fs::path root(_tmp.path().toStdString());
    const std::vector<std::string> expected = scan_test::make_scan_tree(root);
    QCOMPARE(kelvaro_pro::core::scan_media_folder((root / "tree").string()).value(), expected);

    WindowUnderTest w;
    w.dialogs->folder_answers = {(root / "tree").string()};
    w->add_folder_dialog();
    QTRY_COMPARE(qs(w->lbl_global_status->text()), std::string("9 files added to the queue."));
    std::vector<std::string> queued;
    for (const auto& entry : w->state().queue_files()) queued.push_back(entry->path);
    QCOMPARE(queued, expected);
  }
};

QTEST_MAIN(FolderScanTest)
#include "test_folder_scan.moc"
