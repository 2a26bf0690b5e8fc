// vocalune transcribe: the batch transcription of the application without its window. Files
// and folders (searched recursively for media files, in sorted order) are transcribed one by
// one with the engine and written beside themselves in the chosen formats; Ctrl+C cancels like
// the Cancel button (the file being decoded stops, the rest are not started).

#include "transcribe_command.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/batch.h"
#include "kelvaro_pro/core/engine.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/json_text.h"
#include "platform/own_process.h"
#include "download_bar.h"

namespace vocalune_cli {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_cancel{false};

extern "C" void on_sigint(int) { g_cancel.store(true); }

struct Cancelled {};

struct Options {
  std::vector<std::string> paths;
  std::string engine = kelvaro_pro::config::HAS_FASTER_WHISPER ? "faster-whisper" : "openai-whisper";
  std::string model = "base";
  std::string device = "auto";
  std::string compute = "int8";
  std::string language = "auto";
  std::vector<std::string> formats{"txt"};
  bool timestamps = true;
  bool json = false;
};

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vocalune transcribe PATH... [--engine E] [--model M] [--device D] [--compute C]\n"
      "                           [--language L] [--formats f1,f2] [--no-timestamps] [--json]\n"
      "\n"
      "PATH: media files, or folders searched recursively for media files.\n"
      "Defaults: --engine faster-whisper --model base --device auto --compute int8\n"
      "          --language auto --formats txt (txt, docx, pdf, srt, vtt, json)\n"
      "--json: one line per completed file on standard output:\n"
      "        {\"path\": ..., \"language\": ..., \"segments\": [{\"start\", \"end\", \"text\"}, ...]}\n",
      out);
}

std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : s + ",") {
    if (c == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur.push_back(c);
    }
  }
  return out;
}

// Returns false (after printing why) on a bad command line.
bool parse(int argc, char** argv, Options& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& dst) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vocalune transcribe: %s needs a value\n", a.c_str());
        return false;
      }
      dst = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      help = true;
      return true;
    }
    if (a == "--engine") { if (!value(o.engine)) return false; }
    else if (a == "--model") { if (!value(o.model)) return false; }
    else if (a == "--device") { if (!value(o.device)) return false; }
    else if (a == "--compute") { if (!value(o.compute)) return false; }
    else if (a == "--language") { if (!value(o.language)) return false; }
    else if (a == "--formats") {
      std::string list;
      if (!value(list)) return false;
      o.formats = split_list(list);
      if (o.formats.empty()) o.formats = {"txt"};
    } else if (a == "--no-timestamps") o.timestamps = false;
    else if (a == "--json") o.json = true;
    else if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "vocalune transcribe: unknown option %s\n", a.c_str());
      return false;
    } else o.paths.push_back(a);
  }
  if (o.paths.empty()) {
    std::fputs("vocalune transcribe: no file or folder given\n", stderr);
    return false;
  }
  return true;
}

// Files as given; folders expanded to their media files, recursively, sorted.
std::vector<fs::path> collect(const std::vector<std::string>& paths, int& missing) {
  std::vector<fs::path> out;
  for (const auto& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> found;
      for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec) && kelvaro_pro::config::is_media_file(it->path()))
          found.push_back(it->path());
      }
      std::sort(found.begin(), found.end());
      out.insert(out.end(), found.begin(), found.end());
    } else if (fs::exists(p, ec)) {
      out.emplace_back(p);
    } else {
      std::fprintf(stderr, "vocalune transcribe: %s: no such file or folder\n", p.c_str());
      ++missing;
    }
  }
  return out;
}

class ProgressLine {
 public:
  ProgressLine(std::string name, int index, int total)
      : name_(std::move(name)), index_(index), total_(total), tty_(platform::standard_error_is_terminal()) {}

  void show(int percent) {
    if (percent == last_) return;
    last_ = percent;
    if (tty_) {
      const int width = 30, filled = percent * width / 100;
      std::fprintf(stderr, "\r[%d/%d] [%s%s] %3d%% %s", index_, total_, std::string(filled, '#').c_str(),
                   std::string(width - filled, '.').c_str(), percent, name_.c_str());
    } else {
      std::fprintf(stderr, "[%d/%d] %s: %d%%\n", index_, total_, name_.c_str(), percent);
    }
    std::fflush(stderr);
  }

  void finish(const std::string& outcome) {
    if (tty_ && last_ >= 0) std::fputs("\n", stderr);
    std::fprintf(stderr, "[%d/%d] %s: %s\n", index_, total_, name_.c_str(), outcome.c_str());
    std::fflush(stderr);
  }

 private:
  std::string name_;
  int index_, total_;
  bool tty_;
  int last_ = -1;
};

std::string json_string(const std::string& s) {
  return nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One line in the layout of Python's json.dumps with its default separators.
std::string json_line(const fs::path& path, const std::string& language,
                      const std::vector<kelvaro_pro::core::Segment>& segments) {
  using kelvaro_pro::core::format_json_double;
  std::string out = "{\"path\": " + json_string(fs::absolute(path).string()) +
                    ", \"language\": " + json_string(language) + ", \"segments\": [";
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (i > 0) out += ", ";
    out += "{\"start\": " + format_json_double(s.start) + ", \"end\": " + format_json_double(s.end) +
           ", \"text\": " + json_string(s.text) + "}";
  }
  return out + "]}";
}

}  // namespace

int run_transcribe_command(int argc, char** argv) {
  Options o;
  bool help = false;
  if (!parse(argc, argv, o, help)) {
    print_usage(stderr);
    return kExitUsage;
  }
  if (help) {
    print_usage(stdout);
    return kExitOk;
  }
  int missing = 0;
  const auto files = collect(o.paths, missing);

  g_cancel.store(false);
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  sigaction(SIGINT, &sa, &old);

  kelvaro_pro::core::BatchSummary summary;
  summary.failed = missing;
  const int n = static_cast<int>(files.size());
  for (int i = 0; i < n; ++i) {
    const auto& file = files[static_cast<size_t>(i)];
    ProgressLine line(file.filename().string(), i + 1, n);
    if (g_cancel.load()) {
      ++summary.cancelled;
      line.finish("cancelled");
      continue;
    }
    std::string stage = "transcription";
    try {
      line.show(0);
      // A model size not on disk is downloaded by the engine first (never with HF_HUB_OFFLINE).
      DownloadBar bar;
      auto [segments, language] = kelvaro_pro::core::TranscriptionEngine::transcribe(
          o.engine, file.string(), o.model, o.device, o.compute, o.language,
          [&](int percent) {
            if (g_cancel.load()) throw Cancelled{};
            bar.finish();
            line.show(percent);
          },
          {},
          [&](const asr::DownloadProgress& p) {
            if (g_cancel.load()) throw Cancelled{};
            bar.show(p);
          });
      if (g_cancel.load()) throw Cancelled{};
      stage = "export";
      const auto written =
          kelvaro_pro::core::export_transcription_files(segments, file, o.formats, o.timestamps, false);
      line.show(100);
      ++summary.completed;
      std::string outcome = "done";
      for (const auto& w : written) outcome += (outcome == "done" ? " -> " : ", ") + w.filename().string();
      line.finish(outcome);
      if (o.json) {
        std::printf("%s\n", json_line(file, language, segments).c_str());
        std::fflush(stdout);
      }
    } catch (const Cancelled&) {
      ++summary.cancelled;
      line.finish("cancelled");
    } catch (const std::exception& e) {
      ++summary.failed;
      line.finish(stage + " failed: " + e.what());
    }
  }
  sigaction(SIGINT, &old, nullptr);

  const std::string outcome = kelvaro_pro::core::batch_outcome(summary);
  std::fprintf(stderr, "%s: %d completed, %d failed, %d cancelled\n", outcome.c_str(), summary.completed,
               summary.failed, summary.cancelled);
  return summary.failed == 0 && summary.cancelled == 0 && summary.completed == n ? kExitOk : kExitFailure;
}

}  // namespace vocalune_cli
