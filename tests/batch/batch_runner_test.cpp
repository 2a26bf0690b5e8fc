// The core's batch run with scripted transcription and export: what the observer is told, in
// which order, for successes, failures in either stage, cancellation at each of its check
// points and a request whose text did not parse; then one run with the real tiny.en model.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/batch_runner.h"

namespace {

namespace fs = std::filesystem;
namespace kp = kelvaro_pro::core;

// Strips the directory, so "media/a.wav" becomes "a.wav". The expected events and the script's
// failure names are written in this short form, and the real run's temporary directory stays out
// of them.
std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// Every report as one line of text, and the records of the finished files.
struct Recorder : kp::BatchObserver {
  // One list for all callbacks, so a single comparison checks both the texts and how the reports
  // of different files follow each other.
  std::vector<std::string> events;
  // Holds finished files only, in the order they finished, which lets the first test match it
  // entry by entry with the summary's new_ids.
  std::vector<kp::TranscriptionResult> results;
  // The summary as the observer was told it, kept to compare with the one that run() returns.
  kp::BatchSummary summary;

  void file_started(const kp::BatchItem& item, int position, int total) override {
    // Gives lines such as "started b.wav 2/4"; the position counts from 1.
    events.push_back("started " + name_of(item.path) + " " + std::to_string(position) + "/" + std::to_string(total));
  }
  void file_progress(const kp::BatchItem& item, int percent) override {
    events.push_back("progress " + name_of(item.path) + " " + std::to_string(percent));
  }
  void model_download(const kp::BatchItem& item, const asr::DownloadProgress& p) override {
    events.push_back("download " + name_of(item.path) + " " + std::to_string(p.done_bytes));
  }
  void file_finished(const kp::BatchItem& item, kp::TranscriptionResult result) override {
    events.push_back("finished " + name_of(item.path));
    results.push_back(std::move(result));
  }
  void file_failed(const kp::BatchItem& item, const std::string& message, kp::BatchStage stage) override {
    // The stage name stands before the message, so a failure with the right text in the wrong
    // stage still breaks the comparison.
    events.push_back("failed " + name_of(item.path) + " " + kp::batch_stage_name(stage) + ": " + message);
  }
  void file_cancelled(const kp::BatchItem& item) override { events.push_back("cancelled " + name_of(item.path)); }
  void batch_finished(const kp::BatchSummary& s) override {
    // The event carries no counts. It only marks the place of the report, which must be the last
    // one, and the counts are checked through the stored copy.
    events.push_back("summary");
    summary = s;
  }
};

// A transcription that reports 42 and 90 and says two segments; the hooks run inside.
struct Script {
  // The flag that the tests also pass to run(). A hook that sets it therefore cancels the batch
  // from inside a running stage.
  std::atomic<bool> cancel{false};
  // Both counters go up on entry, before a hook or a throw, so calls that end in failure or
  // cancellation are counted too.
  int transcribe_calls = 0;
  int export_calls = 0;
  // Overwritten by each export call, so it shows what the last one was given.
  std::vector<kp::ExportFormat> formats_seen;
  // Compared with the bare file name; each makes one file fail in its stage.
  std::string fail_transcription_of, fail_export_of;
  // Runs before the first progress report and gets the download callback as well, so that a test
  // can play a model download at that point.
  std::function<void(const std::string& name, const kp::DownloadProgressCallback&)> before_progress;
  std::function<void(const std::string& name)> after_progress;
  std::function<void(const std::string& name)> during_export;

  // Builds a runner from the two scripted stages. Both lambdas hold a pointer to this Script,
  // which must stay alive and in place while the runner is used; the tests call run() on the
  // temporary within one statement.
  kp::BatchRunner runner() {
    return kp::BatchRunner(
        [this](const kp::TranscriptionRequest&, const std::string& path, const kp::ProgressCallback& progress,
               const kp::DownloadProgressCallback& download) -> std::pair<std::vector<kp::Segment>, std::string> {
          ++transcribe_calls;
          const std::string name = name_of(path);
          if (before_progress) before_progress(name, download);
          // Thrown before the first progress call, so a file that fails here has no progress lines
          // between "started" and "failed".
          if (name == fail_transcription_of) throw std::runtime_error("arquivo de mídia ilegível");
          progress(42);
          progress(90);
          // Both reports are out by now, but the runner has not yet got the segments back: the
          // last moment to cancel before the export.
          if (after_progress) after_progress(name);
          return {{{0.0, 1.0, " hello"}, {1.0, 2.5, " world"}}, "en"};
        },
        [this](const std::vector<kp::Segment>&, const std::string& path, const kp::TranscriptionRequest& request) {
          ++export_calls;
          formats_seen = request.formats;
          const std::string name = name_of(path);
          if (during_export) during_export(name);
          // Checked after the hook and the counter, so a failing export still counts as a call.
          if (name == fail_export_of) throw std::invalid_argument("Segmento 0 inválido: sem início");
          // Nothing is written; the made-up path only has to turn up unchanged in the result's
          // exported_paths.
          return std::vector<std::string>{path + ".txt"};
        });
  }
};

// "a.wav" becomes the id "id-a.wav" and the path "media/a.wav". The files need not exist, because
// the scripted stages never open them.
std::vector<kp::BatchItem> items_of(std::initializer_list<const char*> names) {
  std::vector<kp::BatchItem> items;
  for (const char* name : names) items.push_back({std::string("id-") + name, std::string("media/") + name});
  return items;
}

// Wraps a default request, so there is no text to parse and no stored error. Its formats are txt
// alone, as the first test confirms through formats_seen.
const kp::BatchRequest kRequest{kp::TranscriptionRequest{}};

// b.wav fails in the transcription and c.wav in the export, with a good file on either side, to
// show that a failure in either stage does not stop the files after it.
TEST(BatchRunner, EachFileIsReportedInOrderAndTheSummaryCountsThem) {
  Script script;
  script.fail_transcription_of = "b.wav";
  script.fail_export_of = "c.wav";
  Recorder seen;
  const auto items = items_of({"a.wav", "b.wav", "c.wav", "d.wav"});
  const kp::BatchSummary summary = script.runner().run(items, kRequest, seen, script.cancel);

  EXPECT_EQ(seen.events,
            (std::vector<std::string>{"started a.wav 1/4", "progress a.wav 42", "progress a.wav 90", "finished a.wav",
                                      "started b.wav 2/4", "failed b.wav transcription: arquivo de mídia ilegível",
                                      "started c.wav 3/4", "progress c.wav 42", "progress c.wav 90",
                                      "failed c.wav export: Segmento 0 inválido: sem início", "started d.wav 4/4",
                                      "progress d.wav 42", "progress d.wav 90", "finished d.wav", "summary"}));
  EXPECT_EQ(summary.completed, 2);
  EXPECT_EQ(summary.failed, 2);
  EXPECT_EQ(summary.cancelled, 0);
  EXPECT_EQ(summary, seen.summary);
  ASSERT_EQ(seen.results.size(), 2u);
  // The ids come in the order the files finished, a.wav then d.wav, with no gaps for the two that
  // failed.
  EXPECT_EQ(summary.new_ids, (std::vector<std::string>{seen.results[0].id, seen.results[1].id}));

  const kp::TranscriptionResult& first = seen.results[0];
  // The record gets an id of its own, 32 characters long and different for each file, not the
  // item's "id-a.wav".
  EXPECT_EQ(first.id.size(), 32u);
  EXPECT_NE(first.id, seen.results[1].id);
  // The display name shows the absolute directory, worked out from the current one, while
  // original_path keeps the relative text exactly as the item gave it.
  EXPECT_EQ(first.display_name, "a.wav (" + (fs::current_path() / "media").string() + ")");
  EXPECT_EQ(first.original_path, std::optional<std::string>("media/a.wav"));
  EXPECT_EQ(first.exported_paths, std::optional<std::vector<std::string>>({"media/a.wav.txt"}));
  EXPECT_EQ(first.language, "en");
  EXPECT_EQ(first.variant, "original");
  EXPECT_EQ(first.segments.size(), 2u);
  EXPECT_FALSE(first.edited_text || first.edited_mode_timestamps);
  EXPECT_EQ(script.formats_seen, std::vector<kp::ExportFormat>{kp::ExportFormat::kTxt});
}

// Each case raises the flag at one moment of a three-file run. Files that have not started by then
// are reported as cancelled without a "started" line, and the summary still comes last.
TEST(BatchRunner, CancellationAtEachCheckPoint) {
  struct Case {
    const char* when;
    std::vector<std::string> events;
    int transcribe_calls, export_calls;
  };
  const std::vector<Case> cases = {
      {"before the run", {"cancelled a.wav", "cancelled b.wav", "cancelled c.wav", "summary"}, 0, 0},
      {"at the second file's first progress report",
       {"started a.wav 1/3", "progress a.wav 42", "progress a.wav 90", "finished a.wav", "started b.wav 2/3",
        "cancelled b.wav", "cancelled c.wav", "summary"},
       2,
       1},
      {"after the first file's last progress report",
       {"started a.wav 1/3", "progress a.wav 42", "progress a.wav 90", "cancelled a.wav", "cancelled b.wav",
        "cancelled c.wav", "summary"},
       1,
       0},
      {"during the first file's export",
       {"started a.wav 1/3", "progress a.wav 42", "progress a.wav 90", "finished a.wav", "cancelled b.wav",
        "cancelled c.wav", "summary"},
       1,
       1},
      {"during the first file's model download",
       {"started a.wav 1/3", "download a.wav 1", "cancelled a.wav", "cancelled b.wav", "cancelled c.wav", "summary"},
       1,
       0},
  };
  for (const auto& c : cases) {
    Script script;
    const std::string when = c.when;
    // Set before run() is entered, so no file starts and neither stage is called.
    if (when == "before the run") script.cancel = true;
    script.before_progress = [&](const std::string& name, const kp::DownloadProgressCallback& download) {
      // The flag goes up just before progress(42), and the expected events have no "progress b.wav
      // 42": the runner looks at the flag before it passes a report on. Two transcriptions were
      // begun, but only a.wav was exported.
      if (when == "at the second file's first progress report" && name == "b.wav") script.cancel = true;
      if (when == "during the first file's model download") {
        asr::DownloadProgress p;
        p.done_bytes = 1;
        // This report reaches the observer. The second one, made with the flag up, does not, so
        // "download a.wav 1" is the only download line and the file ends as cancelled.
        download(p);
        script.cancel = true;
        p.done_bytes = 2;
        download(p);
      }
    };
    script.after_progress = [&](const std::string&) {
      // The transcription itself succeeds here. The file is still cancelled, with no export call,
      // because the flag is looked at again between the two stages.
      if (when == "after the first file's last progress report") script.cancel = true;
    };
    script.during_export = [&](const std::string&) {
      // Too late for this file: an export under way is completed and the file counts as finished.
      // The flag takes effect from b.wav on.
      if (when == "during the first file's export") script.cancel = true;
    };
    Recorder seen;
    const auto summary = script.runner().run(items_of({"a.wav", "b.wav", "c.wav"}), kRequest, seen, script.cancel);
    EXPECT_EQ(seen.events, c.events) << c.when;
    EXPECT_EQ(script.transcribe_calls, c.transcribe_calls) << c.when;
    EXPECT_EQ(script.export_calls, c.export_calls) << c.when;
    // Whatever the moment, each of the three files ends in exactly one of the counts, and only
    // completed ones add an id.
    EXPECT_EQ(summary.completed + summary.failed + summary.cancelled, 3) << c.when;
    EXPECT_EQ(summary.new_ids.size(), static_cast<std::size_t>(summary.completed)) << c.when;
  }
}

// from_config() does not throw on bad text. The error is kept and raised when a stage asks for the
// request, so it becomes an ordinary failure of each file, not of the batch.
TEST(BatchRunner, ARequestThatDidNotParseFailsEveryFileAtItsStage) {
  kp::ProjectConfig config;
  config.engine = "Faster-Whisper";
  {
    Script script;
    Recorder seen;
    script.runner().run(items_of({"a.wav", "b.wav"}), kp::BatchRequest::from_config(config), seen, script.cancel);
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{
                  "started a.wav 1/2", "failed a.wav transcription: Motor de transcrição inválido: Faster-Whisper",
                  "started b.wav 2/2", "failed b.wav transcription: Motor de transcrição inválido: Faster-Whisper",
                  "summary"}));
    // The stored error comes up before the transcription function is called, once per file.
    EXPECT_EQ(script.transcribe_calls, 0);
  }
  // With a valid engine the transcription can run, and the unknown "odt" is left for the export to
  // raise.
  config.engine = "faster-whisper";
  config.formats = {"txt", "odt"};
  {
    Script script;
    Recorder seen;
    const auto summary =
        script.runner().run(items_of({"a.wav"}), kp::BatchRequest::from_config(config), seen, script.cancel);
    EXPECT_EQ(seen.events.at(3), "failed a.wav export: Formatos não suportados: odt");
    EXPECT_EQ(script.transcribe_calls, 1);
    EXPECT_EQ(script.export_calls, 0);
    EXPECT_EQ(summary.failed, 1);
  }
}

// VP_MODELS_DIR wins if it is set and not empty; otherwise the directory lies under HOME, or under
// /root when HOME is not set.
std::string models_dir() {
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env) return env;
  const char* home = std::getenv("HOME");
  return (fs::path(home ? home : "/root") / ".vocalune-pro" / "models").string();
}

// Binary mode keeps the line ends as written, which the exact SRT prefix check relies on. A file
// that cannot be opened reads as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The core's own engine and export: a speech clip, a file of noise bytes with a media name and
// a path that is gone. The clip's documents are complete; the others fail in the transcription.
TEST(BatchRunner, RealRunWithTinyEn) {
  if (!fs::exists(fs::path(models_dir()) / "tiny.en" / "model.bin"))
    GTEST_SKIP() << "model tiny.en missing (scripts/fetch-models.sh --test)";
  // The process id keeps test processes running at the same time apart, and remove_all clears what
  // an earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("vp_batch_runner_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(std::string(VP_SHARED_DIR) + "/media/jfk.flac", dir / "jfk.flac");
  // One byte repeated 4096 times, so there is no media header to find despite the .wav name. The
  // temporary stream is closed at the end of the statement, before the batch reads the file.
  std::ofstream(dir / "noise.wav", std::ios::binary) << std::string(4096, '\x5a');

  kp::TranscriptionRequest request;
  request.model = "tiny.en";
  request.device = kp::Device::kCpu;
  request.language = "en";
  request.formats = {kp::ExportFormat::kJson, kp::ExportFormat::kSrt, kp::ExportFormat::kTxt};
  std::atomic<bool> cancel{false};
  Recorder seen;
  // The clip stands between the two bad files, so it has to succeed after a failure, and the batch
  // has to go on after a success.
  const std::vector<kp::BatchItem> items{
      {"1", (dir / "noise.wav").string()}, {"2", (dir / "jfk.flac").string()}, {"3", (dir / "gone.mp3").string()}};
  const auto summary = kp::BatchRunner().run(items, kp::BatchRequest(request), seen, cancel);
  EXPECT_EQ(summary.completed, 1);
  EXPECT_EQ(summary.failed, 2);
  ASSERT_EQ(seen.results.size(), 1u);
  const auto& result = seen.results[0];
  // The paths follow the order of request.formats (json, srt, txt), and the extension replaces the
  // media one: jfk.flac gives jfk.json.
  EXPECT_EQ(result.exported_paths,
            std::optional<std::vector<std::string>>(
                {(dir / "jfk.json").string(), (dir / "jfk.srt").string(), (dir / "jfk.txt").string()}));
  const auto json = nlohmann::json::parse(read(dir / "jfk.json"));
  EXPECT_EQ(json.at("segments").size(), result.segments.size());
  EXPECT_NE(read(dir / "jfk.txt").find("country"), std::string::npos);
  // rfind with position 0 tests for a prefix: the first block must be number 1 and start at time
  // zero.
  EXPECT_EQ(read(dir / "jfk.srt").rfind("1\n00:00:00,000 --> ", 0), 0u) << read(dir / "jfk.srt");
  EXPECT_FALSE(fs::exists(dir / "noise.txt"));
  // Counts only lines that both begin with "failed " and name the transcription stage, so a
  // failure in the export would leave the count short of 2.
  int failures = 0;
  for (const auto& e : seen.events)
    failures += e.rfind("failed ", 0) == 0 && e.find(" transcription: ") != std::string::npos;
  EXPECT_EQ(failures, 2);
  fs::remove_all(dir);
}

}  // namespace
