// Two hundred short media files (cut from the shared speech samples with ffmpeg) through the
// core's batch runner with the real tiny.en model, under faults: files damaged beyond reading
// (noise bytes, a header cut short), files cut in the middle, files removed while queued, and
// cancellation at random points followed by a restart with every file not completed, as the
// window's Start does. Afterwards every completed file has complete, valid documents and no
// other file has any, each run's summary matches what its files did, and the resident memory
// stays flat from the end of the first run on (printed run by run).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/batch_runner.h"
#include "platform/own_process.h"

namespace {

namespace fs = std::filesystem;
namespace kp = kelvaro_pro::core;

constexpr int kFiles = 200;
constexpr unsigned kSeed = 20261215;
// Growth of the resident memory allowed from the end of the first run to the end of the last.
constexpr double kRssGrowthMb = 96.0;

std::string models_dir() {
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env) return env;
  const char* home = std::getenv("HOME");
  return (fs::path(home ? home : "/root") / ".vocalune-pro" / "models").string();
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

enum class Kind { kGood, kNoise, kHeaderOnly, kCutShort, kRemoved };

struct File {
  kp::BatchItem item;
  Kind kind = Kind::kGood;
  std::string status = "PENDING";
  bool removed = false;  // kRemoved: taken away before its turn came
  std::optional<kp::TranscriptionResult> result;
};

// Counts one run's reports, applies them to the files, and plays the faults: as a file starts it
// removes the files to be removed among the next five, and it sets the cancel flag at one
// chosen report (a file's start or one of its progress reports).
struct RunRecorder : kp::BatchObserver {
  std::vector<File>& files;
  std::map<std::string, File*>& by_id;
  std::atomic<bool>& cancel;
  int cancel_at_report;  // counted over starts and progress reports; -1: never
  int reports = 0;
  kp::BatchSummary told;
  int started = 0, finished = 0, failed = 0, cancelled = 0;

  RunRecorder(std::vector<File>& all, std::map<std::string, File*>& ids, std::atomic<bool>& flag, int at)
      : files(all), by_id(ids), cancel(flag), cancel_at_report(at) {}

  void file_started(const kp::BatchItem& item, int, int) override {
    ++started;
    if (reports++ == cancel_at_report) cancel = true;
    const std::size_t at = std::stoul(item.id);
    for (std::size_t t = at + 1; t < files.size() && t <= at + 5; ++t) {
      if (files[t].kind != Kind::kRemoved || files[t].removed || files[t].status == "COMPLETED") continue;
      fs::remove(files[t].item.path);
      files[t].removed = true;
    }
  }
  void file_progress(const kp::BatchItem&, int percent) override {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 90);
    if (reports++ == cancel_at_report) cancel = true;
  }
  void file_finished(const kp::BatchItem& item, kp::TranscriptionResult result) override {
    ++finished;
    File& f = *by_id.at(item.id);
    EXPECT_NE(f.status, "COMPLETED") << item.path;
    f.status = "COMPLETED";
    f.result = std::move(result);
  }
  void file_failed(const kp::BatchItem& item, const std::string& message, kp::BatchStage stage) override {
    ++failed;
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(stage, kp::BatchStage::kTranscription) << item.path << ": " << message;
    by_id.at(item.id)->status = "ERROR";
  }
  void file_cancelled(const kp::BatchItem& item) override {
    ++cancelled;
    by_id.at(item.id)->status = "CANCELLED";
  }
  void batch_finished(const kp::BatchSummary& summary) override { told = summary; }
};

// Cuts the two samples into pieces of 1 to 2 s at random offsets, with one ffmpeg per source.
std::vector<fs::path> cut_pieces(const fs::path& dir, std::mt19937& rng) {
  const std::vector<std::pair<std::string, double>> sources{
      {std::string(VP_SHARED_DIR) + "/media/jfk.flac", 11.0},
      {std::string(VP_SHARED_DIR) + "/media/stereo_diarization.wav", 5.0}};
  const std::vector<std::string> extensions{".wav", ".flac", ".WAV", ".ogg", ".mp3"};
  std::vector<fs::path> pieces;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + sources[s].first + "'";
    for (int i = 0; i < kFiles / 2; ++i) {
      const double length = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
      const double start = std::uniform_real_distribution<double>(0.0, sources[s].second - length)(rng);
      char name[64];
      std::snprintf(name, sizeof name, "piece_%zu_%03d%s", s, i, extensions[i % extensions.size()].c_str());
      char cut[64];
      std::snprintf(cut, sizeof cut, " -ss %.3f -t %.3f -ac 1 -ar 16000 ", start, length);
      command += cut + std::string("'") + (dir / name).string() + "'";
      pieces.push_back(dir / name);
    }
    if (std::system(command.c_str()) != 0) return {};
  }
  return pieces;
}

TEST(LongBatch, TwoHundredFilesUnderFaultsWithCancelAndRestart) {
  if (!fs::exists(fs::path(models_dir()) / "tiny.en" / "model.bin"))
    GTEST_SKIP() << "model tiny.en missing (scripts/fetch-models.sh --test)";
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
  const fs::path dir = fs::temp_directory_path() / ("vp_batch_long_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::mt19937 rng(kSeed);
  const std::vector<fs::path> pieces = cut_pieces(dir, rng);
  ASSERT_EQ(pieces.size(), static_cast<std::size_t>(kFiles));

  // The faults, on files drawn at random: 8 of noise, 8 cut to their first 20 bytes, 8 cut in
  // the middle (they may still read), 8 removed while queued (when a file up to five places
  // before them starts).
  std::vector<File> files(kFiles);
  for (int i = 0; i < kFiles; ++i) files[i].item = {std::to_string(i), pieces[i].string()};
  std::vector<int> order(kFiles);
  for (int i = 0; i < kFiles; ++i) order[i] = i;
  std::shuffle(order.begin() + 10, order.end(), rng);  // the first ten stay sound
  int next = 10;
  const auto mark = [&](Kind kind, int count) {
    for (int n = 0; n < count; ++n) files[order[next++]].kind = kind;
  };
  mark(Kind::kNoise, 8);
  mark(Kind::kHeaderOnly, 8);
  mark(Kind::kCutShort, 8);
  mark(Kind::kRemoved, 8);
  for (int i = 0; i < kFiles; ++i) {
    File& f = files[i];
    const fs::path path = f.item.path;
    if (f.kind == Kind::kNoise) {
      std::string bytes(2000 + static_cast<std::size_t>(rng() % 20000), '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      std::ofstream(path, std::ios::binary) << bytes;
    } else if (f.kind == Kind::kHeaderOnly || f.kind == Kind::kCutShort) {
      const auto size = fs::file_size(path);
      fs::resize_file(path, f.kind == Kind::kHeaderOnly ? 20 : size / 2);
    }
  }
  std::map<std::string, File*> by_id;
  for (auto& f : files) by_id[f.item.id] = &f;

  kp::TranscriptionRequest request;
  request.model = "tiny.en";
  request.device = kp::Device::kCpu;
  request.language = "en";
  request.formats = {kp::ExportFormat::kTxt, kp::ExportFormat::kSrt, kp::ExportFormat::kJson};
  const kp::BatchRunner runner;
  std::atomic<bool> cancel{false};

  double rss_after_first = 0;
  double rss_last = 0;
  for (int run = 0; run < 12; ++run) {
    std::vector<kp::BatchItem> snapshot;
    for (const auto& f : files)
      if (f.status != "COMPLETED") snapshot.push_back(f.item);
    if (snapshot.empty()) break;
    // Four runs are cancelled at a random report (every file not cancelled starts, so there are
    // at least as many as files); the fifth runs to the end.
    const int cancel_at = run < 4 ? static_cast<int>(rng() % std::max<std::size_t>(1, snapshot.size())) : -1;
    RunRecorder observer(files, by_id, cancel, cancel_at);
    cancel = false;
    const kp::BatchSummary summary = runner.run(snapshot, kp::BatchRequest(request), observer, cancel);

    EXPECT_EQ(summary, observer.told);
    EXPECT_EQ(summary.completed, observer.finished);
    EXPECT_EQ(summary.failed, observer.failed);
    EXPECT_EQ(summary.cancelled, observer.cancelled);
    EXPECT_EQ(summary.completed + summary.failed + summary.cancelled, static_cast<int>(snapshot.size()));
    EXPECT_EQ(summary.new_ids.size(), static_cast<std::size_t>(summary.completed));
    rss_last = platform::resident_memory().current_mib;
    if (run == 0) rss_after_first = rss_last;
    std::printf("run %d: %zu files, %d completed, %d failed, %d cancelled (cancel at report %d), rss %.1f MB\n", run,
                snapshot.size(), summary.completed, summary.failed, summary.cancelled, cancel_at, rss_last);
    std::fflush(stdout);
    if (cancel_at < 0) break;
  }
  std::printf("resident memory: %.1f MB after the first run, %.1f MB at the end\n", rss_after_first, rss_last);
  EXPECT_LT(rss_last - rss_after_first, kRssGrowthMb);

  // Every file ended once: the sound ones completed, the unreadable and removed ones failed.
  int completed = 0;
  for (const auto& f : files) {
    const fs::path media = f.item.path;
    const fs::path stem = media.parent_path() / media.stem();
    switch (f.kind) {
      case Kind::kGood: EXPECT_EQ(f.status, "COMPLETED") << media; break;
      case Kind::kNoise:
      case Kind::kHeaderOnly: EXPECT_EQ(f.status, "ERROR") << media; break;
      case Kind::kRemoved:  // removed before its turn, or its turn came first
        EXPECT_EQ(f.status, f.removed ? "ERROR" : "COMPLETED") << media;
        break;
      case Kind::kCutShort:
        EXPECT_TRUE(f.status == "COMPLETED" || f.status == "ERROR") << media << " " << f.status;
        break;
    }
    if (f.status != "COMPLETED") {
      for (const char* ext : {".txt", ".srt", ".json"}) EXPECT_FALSE(fs::exists(stem.string() + ext)) << media;
      continue;
    }
    ++completed;
    const auto& r = *f.result;
    ASSERT_EQ(r.exported_paths, std::optional<std::vector<std::string>>(
                                    {stem.string() + ".txt", stem.string() + ".srt", stem.string() + ".json"}));
    const auto json = nlohmann::json::parse(read(stem.string() + ".json"), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << media;
    EXPECT_EQ(json.at("segments").size(), r.segments.size()) << media;
    const std::string txt = read(stem.string() + ".txt");
    EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), static_cast<long>(std::max<std::size_t>(1, r.segments.size())))
        << media;
    const std::string srt = read(stem.string() + ".srt");
    std::size_t blocks = 0;
    for (std::size_t at = srt.find(" --> "); at != std::string::npos; at = srt.find(" --> ", at + 1)) ++blocks;
    EXPECT_EQ(blocks, r.segments.size()) << media;
  }
  std::printf("%d of %d files completed\n", completed, kFiles);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string().rfind(".vocalune_", 0), 0u) << entry.path();
  fs::remove_all(dir);
}

}  // namespace
