// vocalune transcribe: the batch transcription of the application without its window. Files
// and folders (searched for media files as the window's queue searches them, in sorted order)
// are transcribed one by one by the core's batch run and written beside themselves in the
// chosen formats; Ctrl+C cancels like the Cancel button (the file being decoded stops within a
// fraction of a second, the rest are not started) and the tool exits with 130.

#include "transcribe_command.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "asr/speech_runtime.h"
#include "batch_report.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/batch.h"
#include "kelvaro_pro/core/batch_runner.h"
#include "kelvaro_pro/core/media_folder_scan.h"
#include "kelvaro_pro/core/transcription_request.h"

namespace vocalune_cli {
namespace {

namespace fs = std::filesystem;
namespace core = kelvaro_pro::core;

// Set by the signal handler, handed to the batch run, and read once more at the end of the command
// to pick the exit code.
std::atomic<bool> g_cancel{false};

// Does no more than store to an atomic flag, since little else is allowed in a signal handler;
// messages and clean-up are left to the normal flow.
extern "C" void on_sigint(int) { g_cancel.store(true); }

struct Options {
  std::vector<std::string> paths;
  // The default engine depends on the build: without faster-whisper support it is openai-whisper.
  core::TranscriptionRequest request = [] {
    core::TranscriptionRequest r;
    r.engine = kelvaro_pro::config::HAS_FASTER_WHISPER ? core::Engine::kFasterWhisper : core::Engine::kOpenAiWhisper;
    return r;
  }();
  bool json = false;
  int threads = 0;  // the model's threads; 0: every core the process may use
};

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vocalune transcribe [options] [--] PATH...\n"
      "options: [--engine E] [--model M] [--device D] [--compute C] [--language L]\n"
      "         [--formats f1,f2] [--no-timestamps] [--overwrite] [--threads N] [--json]\n"
      "         [--word-timestamps] [--subtitle-shape] [--max-line-width N] [--max-lines N]\n"
      "         [--karaoke]\n"
      "\n"
      "PATH: media files, or folders searched (with their subfolders) for media files; after\n"
      "\"--\" every argument is a path, even one that starts with \"-\".\n"
      "Defaults: --engine faster-whisper --model base --device auto --compute int8\n"
      "          --language auto --formats txt (txt, docx, pdf, srt, vtt, json)\n"
      "--overwrite: replace existing outputs instead of writing \"name (1).*\", \"name (2).*\", ...\n"
      "--threads N: the model's threads (default: every core this process may use)\n"
      "--word-timestamps: time every word (JSON segments gain \"words\")\n"
      "--subtitle-shape: SRT/WebVTT cues shaped to reading rules: at most --max-line-width\n"
      "        columns (42) and --max-lines lines (2), 1 to 7 s, split at sentences, clauses, pauses\n"
      "--karaoke: WebVTT cues with a timestamp tag before each word (times the words)\n"
      "M: a size (tiny, base, small, medium, large-v3, large-v3-turbo, turbo, ...; see \"vocalune\n"
      "   models\"), a Hugging Face repository id (org/name or org/name@revision), or a model\n"
      "   folder (an OpenAI .pt file with --engine openai-whisper); downloaded when missing.\n"
      "--json: one line per completed file on standard output:\n"
      "        {\"path\": ..., \"language\": ..., \"segments\": [{\"start\", \"end\", \"text\"}, ...]}\n"
      "\n"
      "Exit status: 0 when every file was transcribed, 1 when one failed, 2 for a wrong command\n"
      "line, 130 when stopped by Ctrl+C.\n",
      out);
}

// Splits at commas and drops every space, even one inside a name: "srt, v tt,," gives "srt" and
// "vtt".
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  // The comma added at the end flushes the last name, which would otherwise stay in cur.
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

// A whole number of threads from 1 to 4096.
int parse_thread_count(const std::string& text) {
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars takes no leading blank or plus sign and stops at the first character that does not
  // fit, so the end test refuses "8x". A number too large for int sets error. 0 is refused as
  // well, although Options uses it for the default.
  if (error != std::errc{} || end != text.data() + text.size() || n < 1 || n > 4096)
    throw std::invalid_argument("expected a number of threads from 1 to 4096");
  return n;
}

// Returns false (after printing why) on a bad command line. Each choice is checked as it is
// read: an unknown engine, device, compute type or format is refused before anything runs.
bool parse(int argc, char** argv, Options& o, bool& help) {
  core::TranscriptionRequest& r = o.request;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // After "--" nothing is examined again, so a second "--" is itself a path.
    if (options_ended) {
      o.paths.push_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    // Declared outside the try so that the catch below can name the refused value; it stays empty
    // for options that take none.
    std::string text;
    // Moves i on to the option's value and leaves it in text. The next argument is taken whatever
    // it looks like: "--model --json" makes "--json" the model.
    auto value = [&] {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vocalune transcribe: %s needs a value\n", a.c_str());
        return false;
      }
      text = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      // Returns before the check for paths, so --help works alone; the caller has to test help
      // before it uses the options.
      help = true;
      return true;
    }
    try {
      if (a == "--engine") {
        if (!value()) return false;
        r.engine = core::parse_engine(text);
      } else if (a == "--model") {
        if (!value()) return false;
        // Kept as typed: unlike the engine or the device, a model name goes through no parser
        // here.
        r.model = text;
      } else if (a == "--device") {
        if (!value()) return false;
        r.device = core::parse_device(text);
      } else if (a == "--compute") {
        if (!value()) return false;
        r.compute_type = core::parse_compute_type(text);
      } else if (a == "--language") {
        if (!value()) return false;
        r.language = text;
      } else if (a == "--formats") {
        if (!value()) return false;
        r.formats = core::parse_export_formats(split_list(text));
        // Should the parsed list be empty, TXT is used, so that a run has an output format.
        if (r.formats.empty()) r.formats = {core::ExportFormat::kTxt};
      } else if (a == "--threads") {
        if (!value()) return false;
        o.threads = parse_thread_count(text);
      } else if (a == "--word-timestamps") {
        r.word_timestamps = true;
      } else if (a == "--subtitle-shape") {
        r.subtitles.shape = true;
      } else if (a == "--karaoke") {
        r.subtitles.karaoke = true;
        // Karaoke tags need a time for each word, so the option turns word timing on by itself.
        r.word_timestamps = true;
      } else if (a == "--max-line-width" || a == "--max-lines") {
        if (!value()) return false;
        // Both options share this branch: width picks the upper limit, 200 columns or 10 lines,
        // and the field that receives n.
        const bool width = a == "--max-line-width";
        const int high = width ? 200 : 10;
        std::size_t used = 0;
        int n = 0;
        try {
          // stoi stops at the first character it cannot use and tells how many it took: for "42px"
          // used is 2 while the size is 4, so the value is refused below.
          n = std::stoi(text, &used);
        } catch (const std::exception&) {
          // Text that is no number, or one too large for int, goes to the same refusal: used is 0
          // while the text has characters. For an empty text the two match, but n is still 0,
          // below the minimum.
          used = 0;
        }
        if (used != text.size() || n < 1 || n > high)
          throw std::invalid_argument("um número inteiro de 1 a " + std::to_string(high) + " era esperado");
        (width ? r.subtitles.max_line_width : r.subtitles.max_lines) = n;
      } else if (a == "--no-timestamps")
        r.include_timestamps = false;
      else if (a == "--overwrite")
        r.overwrite = true;
      else if (a == "--json")
        o.json = true;
      else if (a.size() > 1 && a[0] == '-' && a != "-") {
        // A lone "-" does not come here; it is taken as a path.
        std::fprintf(stderr, "vocalune transcribe: unknown option %s\n", a.c_str());
        return false;
      } else
        o.paths.push_back(a);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vocalune transcribe: %s %s: %s\n", a.c_str(), text.c_str(), e.what());
      return false;
    }
  }
  if (o.paths.empty()) {
    std::fputs("vocalune transcribe: no file or folder given\n", stderr);
    return false;
  }
  return true;
}

// Files as given; folders expanded to their media files, as the window's queue finds them.
std::vector<std::string> collect(const std::vector<std::string>& paths, int& missing) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::error_code ec;
    // The error_code form keeps a bad path from throwing, so the remaining ones are still looked
    // at. status() follows symbolic links, so a link to a folder is searched like the folder.
    const fs::file_status status = fs::status(p, ec);
    if (fs::is_directory(status)) {
      const auto found = core::scan_media_folder(p);
      out.insert(out.end(), found->begin(), found->end());
    } else if (fs::exists(status)) {
      // A file named outright is taken whatever its extension; the search for media files concerns
      // folders alone.
      out.push_back(p);
    } else {
      // What the system said (a loop of symbolic links, a folder without access) unless the
      // path is simply not there.
      const bool absent = !ec || ec == std::errc::no_such_file_or_directory;
      std::fprintf(stderr, "vocalune transcribe: %s: %s\n", p.c_str(),
                   absent ? "no such file or folder" : ec.message().c_str());
      // An unusable path does not stop the run; the caller adds this count to the failures.
      ++missing;
    }
  }
  return out;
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
  // Has to come before the batch run to have an effect on it.
  asr::set_default_threads(o.threads);
  int missing = 0;
  std::vector<core::BatchItem> items;
  for (auto& path : collect(o.paths, missing)) {
    // Taken before the push, so ids count from 1 in queue order: the third file gets "3".
    const std::string id = std::to_string(items.size() + 1);
    items.push_back({id, std::move(path)});
  }
  const int n = static_cast<int>(items.size());

  g_cancel.store(false);
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  // From here to the restore below, Ctrl+C only raises the flag. While the folders were being
  // searched above, it still had its earlier effect.
  sigaction(SIGINT, &sa, &old);

  // n leaves out the missing paths, so the total given to the report covers just the files queued.
  BatchReport report(n, o.json);
  // A model size not on disk is downloaded by the engine first (never with HF_HUB_OFFLINE).
  core::BatchSummary summary = core::BatchRunner().run(items, core::BatchRequest(o.request), report, g_cancel);
  // The old action comes back once the batch is over, so Ctrl+C during the closing lines acts as
  // it did before.
  sigaction(SIGINT, &old, nullptr);
  // Added before the outcome is worked out: one file transcribed and one path missing read as 1
  // completed, 1 failed, and exit with 1.
  summary.failed += missing;

  const std::string outcome = core::batch_outcome(summary);
  std::fprintf(stderr, "%s: %d completed, %d failed, %d cancelled\n", outcome.c_str(), summary.completed,
               summary.failed, summary.cancelled);
  // Tested first, so an interrupted run exits with 130 even when some files also failed.
  if (g_cancel.load()) return kExitInterrupted;
  // Comparing completed with n also denies success to a run in which a queued file ended up in
  // none of the counts.
  return summary.failed == 0 && summary.cancelled == 0 && summary.completed == n ? kExitOk : kExitFailure;
}

}  // namespace vocalune_cli
