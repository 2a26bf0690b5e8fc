// Saving and loading a large project: 200 results of 2,000 segments each, with a queue of
// 200 completed entries that carry the same segments (as a finished batch leaves them).
//
// Usage: bench_project [directory]   (default: the system's temporary directory)

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvaro_pro/core/project_manager.h"
#include "kelvaro_pro/core/uuid.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kResults = 200;
constexpr int kSegments = 2000;
constexpr int kRuns = 3;

// Wall time and processor time of this process (the latter shows the cost on a busy machine).
struct Mark {
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
};

struct Span {
  double wall = 1e9, cpu = 1e9;
  void take(const Mark& m) {
    wall = std::min(wall, std::chrono::duration<double>(Clock::now() - m.wall).count());
    cpu = std::min(cpu, static_cast<double>(std::clock() - m.cpu) / CLOCKS_PER_SEC);
  }
};

void report(const char* what, const Span& s, const char* target) {
  std::printf("  %-24s wall %.3f s   cpu %.3f s%s\n", what, s.wall, s.cpu, target);
}

// Saves and loads the project kRuns times and prints the best figures.
void run(const std::string& target, const std::vector<kp::SavedQueueEntry>& queue,
         const kp::TranscriptionResultMap& results, std::size_t expected_segments) {
  Span save, load, records;
  for (int r = 0; r < kRuns; ++r) {
    Mark m;
    kp::ProjectManager::save_project(target, queue, kp::ProjectConfig{}, results);
    save.take(m);

    m = Mark{};
    auto project = kp::ProjectManager::load_project(target);
    load.take(m);

    // What the window does next: read the records out of the loaded project.
    m = Mark{};
    std::size_t n = 0;
    for (const auto& e : project["queue"]) {
      const auto entry = kp::SavedQueueEntry::from_json(e);
      n += entry.segments ? entry.segments->size() : 0;
    }
    for (auto it = project["results"].begin(); it != project["results"].end(); ++it) {
      n += kp::TranscriptionResult::from_json(it.value(), it.key()).segments.size();
    }
    records.take(m);
    if (n != expected_segments) std::printf("unexpected segment count %zu\n", n);
  }
  std::printf("  file size %.1f MB, best of %d runs:\n", static_cast<double>(fs::file_size(target)) / 1e6, kRuns);
  report("save_project", save, "   (target < 1 s)");
  report("load_project", load, "   (target < 1 s)");
  report("records from the load", records, "");
}

std::vector<kp::Segment> make_segments(int seed) {
  std::vector<kp::Segment> out;
  out.reserve(kSegments);
  double t = 0.0;
  for (int i = 0; i < kSegments; ++i) {
    const double len = 1.5 + ((i * 7 + seed) % 40) * 0.137;
    out.push_back({t, t + len,
                   " Então a reunião começou às nove e meia, e todos falaram sobre o orçamento " + std::to_string(i)});
    t += len + 0.02;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vp_bench_project";
  fs::create_directories(dir);
  const std::string target = (dir / "large.vpro").string();

  std::vector<kp::SavedQueueEntry> queue;
  kp::TranscriptionResultMap results;
  for (int r = 0; r < kResults; ++r) {
    kp::TranscriptionResult res;
    res.id = kp::new_uuid_hex();
    res.display_name = "gravação_" + std::to_string(r) + ".mp3 (/home/user/media)";
    res.segments = make_segments(r);
    res.exported_paths = std::vector<std::string>{"/home/user/media/gravação_" + std::to_string(r) + ".txt"};
    res.language = "pt";
    res.original_path = "/home/user/media/gravação_" + std::to_string(r) + ".mp3";
    kp::SavedQueueEntry entry;
    entry.id = kp::new_uuid_hex();
    entry.path = *res.original_path;
    entry.status = "COMPLETED";
    entry.segments = res.segments;
    entry.result_id = res.id;
    queue.push_back(std::move(entry));
    results[res.id] = std::move(res);
  }
  std::printf("%d results x %d segments, queue of %d completed entries carrying the same segments\n", kResults,
              kSegments, kResults);
  run(target, queue, results, 2u * kResults * kSegments);

  for (auto& e : queue) e.segments.reset();
  std::printf("%d results x %d segments, queue of %d entries without segments\n", kResults, kSegments, kResults);
  run(target, queue, results, 1u * kResults * kSegments);
  fs::remove(target);
  return 0;
}
