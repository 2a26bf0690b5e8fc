// Export of a long transcription (10,000 segments) to all six formats, and to each alone; then
// one unbroken word of 100,000 and 200,000 characters (a pasted line without blanks) as PDF
// against plain text: the PDF time should grow in proportion to the length.
// Usage: bench_export [segments] [repeats]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvaro_pro/core/exporters.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;

namespace {

// Builds the same list on every call, so repeated runs time equal work. Five phrases and seven
// durations step independently, so a pair of text and duration recurs only after 35 segments.
std::vector<kp::Segment> make_segments(int n) {
  static const char* kPhrases[] = {
      " Bom dia a todos, obrigado por estarem aqui nesta reunião de planejamento.",
      " A próxima etapa é revisar as ações pendentes e definir os responsáveis.",
      " Não esqueçam de enviar os relatórios até sexta-feira, por favor.",
      " Καλημέρα, η συνάντηση ξεκινά σε πέντε λεπτά.",
      " Vamos começar pela apresentação dos resultados do trimestre anterior.",
  };
  std::vector<kp::Segment> segs;
  segs.reserve(static_cast<std::size_t>(n));
  double t = 0;
  for (int i = 0; i < n; ++i) {
    // Durations run from 2.0 s (i % 7 = 0) to 4.22 s (i % 7 = 6).
    const double len = 2.0 + (i % 7) * 0.37;
    segs.push_back({t, t + len, kPhrases[i % 5]});
    // The 0.12 s gap keeps segments in order without overlap: the first spans 0 to 2.0, the second
    // 2.12 to 4.49.
    t += len + 0.12;
  }
  return segs;
}

// User plus system time of all threads since the process started; only the difference between two
// readings is meaningful.
double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0;
  double cpu = 0;  // this process's CPU time: what the export costs when other work shares the cores
};

// The CPU readings enclose the wall-clock readings, so neither clock query falls inside the wall
// time.
Timing run_once(const std::vector<kp::Segment>& segs, const fs::path& dir, const std::vector<std::string>& formats) {
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  const auto paths = kp::export_transcription_files(segs, dir / "bench.mp3", formats, true, true);
  const auto t1 = std::chrono::steady_clock::now();
  const double c1 = cpu_seconds();
  // A missing output would make the export look faster than it is, so a count mismatch ends the
  // benchmark.
  if (paths.size() != formats.size()) std::abort();
  return {std::chrono::duration<double>(t1 - t0).count(), c1 - c0};
}

// Needs at least one repeat, since it returns an element of the list.
Timing median_of(const std::vector<kp::Segment>& segs, const fs::path& dir, const std::vector<std::string>& formats,
                 int repeats) {
  std::vector<Timing> times;
  for (int r = 0; r < repeats; ++r) times.push_back(run_once(segs, dir, formats));
  std::sort(times.begin(), times.end(), [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
  // Runs are ordered by wall time, so the CPU figure belongs to that same run and is not a median
  // of its own. With an even count the upper middle is taken: 4 repeats give the third fastest.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string tmpl = (fs::temp_directory_path() / "vp_bench_export_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real directory name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir = tmpl;
  const auto segs = make_segments(n);

  // Warm-up: font discovery and the engines' first-use probes.
  run_once(make_segments(10), dir, {"txt", "docx", "pdf", "srt", "vtt", "json"});

  std::printf("export of %d segments (median of %d; wall clock, and CPU time of this process)\n", n, repeats);
  for (const char* f : {"txt", "docx", "pdf", "srt", "vtt", "json"}) {
    const Timing t = median_of(segs, dir, {f}, repeats);
    std::printf("  %-4s %8.3f s wall %8.3f s cpu\n", f, t.wall, t.cpu);
  }
  const Timing all = median_of(segs, dir, {"txt", "docx", "pdf", "srt", "vtt", "json"}, repeats);
  std::printf("  all six formats: %.3f s wall, %.3f s cpu (target < 2 s)\n", all.wall, all.cpu);
  // Doubling the length shows the growth: linear work takes about twice as long, quadratic work
  // about four times.
  for (const std::size_t length : {100000u, 200000u}) {
    std::string word;
    word.reserve(length);
    for (std::size_t i = 0; i < length; ++i) word.push_back(static_cast<char>('a' + i % 26));
    // The leading blank matches the other segments' text and adds no break inside the word.
    const std::vector<kp::Segment> one{{0.0, 1.0, " " + word}};
    const Timing pdf = median_of(one, dir, {"pdf"}, 1);
    const Timing txt = median_of(one, dir, {"txt"}, 1);
    // The lower bound of one microsecond keeps the ratio from dividing by zero.
    std::printf("  one word of %zu characters: pdf %.3f s wall %.3f s cpu, txt %.3f s wall (pdf/txt %.0fx)\n", length,
                pdf.wall, pdf.cpu, txt.wall, pdf.wall / std::max(txt.wall, 1e-6));
  }
  double load[3] = {0, 0, 0};
  // getloadavg returns the number of samples it filled in, or -1 on failure, in which case the
  // line is left out.
  if (::getloadavg(load, 3) > 0)
    std::printf("  load average %.1f on %ld cores\n", load[0], ::sysconf(_SC_NPROCESSORS_ONLN));
  // Sizes have to be read before the directory is removed below.
  for (const auto& e : fs::directory_iterator(dir)) {
    std::printf("  %-12s %10ju bytes\n", e.path().filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(e)));
  }
  fs::remove_all(dir);
  return 0;
}
