// Scanning a folder of media files and queueing them in the main window (offscreen): the scan
// on its thread, then the entries queued on the interface thread with the rows of the first
// screenful; the rows below it follow from a zero-timer in short turns (timed apart, as
// "later rows"). The time should grow in proportion to the number of files; 10,000 files are
// scanned and queued in under a second.
// Usage: bench_queue [files] (QT_QPA_PLATFORM=offscreen is set when absent)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QTimer>

#include "kelvaro_pro/config/i18n.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

// This process's CPU time: what the work costs when other programs share the cores.
double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `files` empty media files, 100 to a folder.
void make_tree(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    const fs::path dir = root / ("pasta " + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("gravação " + std::to_string(i) + (i % 2 ? ".mp3" : ".wav")));
  }
}

struct Timing {
  double scan = 0;
  double queue = 0;
  double cpu = 0;   // scan and queue together
  double rows = 0;  // the rows made later, by the event loop
  double rows_cpu = 0;
};

Timing scan_and_queue(const fs::path& root, int expected) {
  kp_test::WindowUnderTest w;
  w->_event_queue->set_wake({});  // drained by hand below, to time the queueing alone
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  kelvaro_pro::ui::KelvaroProApp::_worker_scan_folder(w->_worker_context(), root.string());
  Timing t;
  t.scan = seconds_since(t0);
  const auto t1 = std::chrono::steady_clock::now();
  w->_drain_worker_events();
  t.queue = seconds_since(t1);
  t.cpu = cpu_seconds() - c0;
  const double c1 = cpu_seconds();
  const auto t2 = std::chrono::steady_clock::now();
  while (w->rows_due()) QCoreApplication::processEvents();
  t.rows = seconds_since(t2);
  t.rows_cpu = cpu_seconds() - c1;
  if (static_cast<int>(w->state().queue_files().size()) != expected) {
    std::fprintf(stderr, "queued %zu of %d files\n", w->state().queue_files().size(), expected);
    std::exit(1);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  kelvaro_pro::config::i18n.set_language("pt");
  std::string tmpl = (fs::temp_directory_path() / "vp_bench_queue_XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir = tmpl;

  std::printf("scanning a folder tree and queueing its media files (offscreen window)\n");
  const int largest = argc > 1 ? std::atoi(argv[1]) : 10000;
  for (const int files : {largest / 4, largest / 2, largest}) {
    const fs::path root = dir / std::to_string(files);
    make_tree(root, files);
    const Timing t = scan_and_queue(root, files);
    std::printf("  %6d files: scan %.3f s, queue %.3f s, total %.3f s wall, %.3f s cpu (%.1f us cpu a file)%s\n", files,
                t.scan, t.queue, t.scan + t.queue, t.cpu, 1e6 * t.cpu / files,
                files == 10000 ? (t.scan + t.queue < 1.0 ? "  target < 1 s: met" : "  target < 1 s wall: missed") : "");
    std::printf("          later rows from the event loop: %.3f s wall, %.3f s cpu (%.1f us cpu a file)\n", t.rows,
                t.rows_cpu, 1e6 * t.rows_cpu / files);
  }
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) > 0)
    std::printf("  load average %.1f on %ld cores\n", load[0], ::sysconf(_SC_NPROCESSORS_ONLN));
  fs::remove_all(dir);
  return 0;
}
