// The transcription engine downloads a model size that is not on disk before loading it, tells
// the download's progress, and lets the batch's cancel stop it; offline it never connects.

#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "kelvaro_pro/core/engine.h"

namespace {

namespace fs = std::filesystem;
using kelvaro_pro::core::TranscriptionEngine;

const std::string kSpeech = std::string(VP_SOURCE_DIR) + "/tests/asr_golden/data/speech_en.flac";

struct Cancelled {};

class EngineDownload : public vp_test::HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    TranscriptionEngine::clear_cache();
  }
  void TearDown() override {
    TranscriptionEngine::clear_cache();
    HubFixture::TearDown();
  }
};

TEST_F(EngineDownload, AMissingSizeIsDownloadedThenTranscribed) {
  std::vector<asr::DownloadProgress> reports;
  std::vector<int> percents;
  const auto [segments, language] = TranscriptionEngine::transcribe(
      "faster-whisper", kSpeech, "tiny.en", "cpu", "int8", "en", [&](int p) { percents.push_back(p); }, {},
      [&](const asr::DownloadProgress& p) { reports.push_back(p); });
  EXPECT_FALSE(segments.empty());
  EXPECT_EQ(language, "en");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().model, "tiny.en");
  EXPECT_EQ(reports.back().done_bytes, reports.back().total_bytes);
  EXPECT_GT(reports.back().total_bytes, 70'000'000u);
  EXPECT_TRUE(fs::exists(repo_dir() / "snapshots" / hub_->commit() / "model.bin"));
  for (int p : percents) EXPECT_LE(p, 90);
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 1u);
}

TEST_F(EngineDownload, TheBatchCancelStopsTheDownloadAndCachesNothing) {
  hub_->model_piece_gap = std::chrono::milliseconds(20);
  // The batch's progress callback is the only one: it is called with 0 during the download and
  // its exception cancels it.
  int calls = 0;
  EXPECT_THROW(TranscriptionEngine::transcribe("faster-whisper", kSpeech, "tiny.en", "cpu", "int8", "en",
                                               [&](int p) {
                                                 EXPECT_EQ(p, 0);
                                                 if (++calls == 5) throw Cancelled{};
                                               }),
               Cancelled);
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 0u);
  EXPECT_FALSE(fs::exists(repo_dir() / "snapshots"));
  EXPECT_TRUE(fs::exists(partial_model()));
}

TEST_F(EngineDownload, OfflineAMissingSizeFailsWithoutConnecting) {
  env_.set("HF_HUB_OFFLINE", "1");
  try {
    TranscriptionEngine::transcribe("faster-whisper", kSpeech, "tiny.en", "cpu", "int8", "en");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HF_HUB_OFFLINE"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(hub_->server().requests().empty());
}

}  // namespace
