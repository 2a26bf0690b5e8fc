// `vocalune transcribe --engine openai-whisper` as a user runs it: a checkpoint named by its size
// in openai-whisper's cache (or given by path) gives openai-whisper's transcript, exported like any
// other; a missing one is an error that names where it was looked for.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "checkpoint_support.h"
#include "test_support.h"

namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(OpenAiWhisperCommand, ASizeNameInOpenAiWhispersCacheGivesItsTranscript) {
  ASR_REQUIRE_CHECKPOINT(pt, "tiny.en");
  asr_test::TempDir tmp;
  std::filesystem::create_directories(tmp / "cache" / "whisper");
  std::filesystem::create_symlink(pt, tmp / "cache" / "whisper" / "tiny.en.pt");
  std::filesystem::copy_file(std::string(VP_SHARED_DIR) + "/media/jfk.flac", tmp / "jfk.flac");
  // The checkpoint alone: a home and a model folder with nothing in them (no faster-whisper model
  // anywhere), the vocabulary is the one compiled into the program.
  std::filesystem::create_directories(tmp / "home");
  std::filesystem::create_directories(tmp / "models");
  const std::string env = "XDG_CACHE_HOME='" + (tmp / "cache").string() + "' HOME='" + (tmp / "home").string() +
                          "' VP_MODELS_DIR='" + (tmp / "models").string() + "' HF_HUB_CACHE='" +
                          (tmp / "hub").string() + "' XDG_CONFIG_HOME='" + (tmp / "config").string() + "' ";
  ASSERT_TRUE(asr_test::run(env + "'" + VOCALUNE_BIN + "' transcribe '" + (tmp / "jfk.flac").string() +
                            "' --engine openai-whisper --model tiny.en --device cpu --formats json,srt > '" +
                            (tmp / "out.txt").string() + "' 2>&1"))
      << read(tmp / "out.txt");

  std::ifstream golden(std::string(VP_TEST_DATA_DIR) + "/golden_openai_tiny.en.json");
  const auto ref = nlohmann::json::parse(golden).at("files").at("jfk.flac").at("segments");
  const auto got = nlohmann::json::parse(read(tmp / "jfk.json")).at("segments");
  ASSERT_EQ(got.size(), ref.size()) << read(tmp / "jfk.json");
  for (std::size_t i = 0; i < ref.size(); ++i) {
    EXPECT_EQ(got[i].at("text"), ref[i].at("text"));
    EXPECT_DOUBLE_EQ(got[i].at("start").get<double>(), ref[i].at("start").get<double>());
    EXPECT_DOUBLE_EQ(got[i].at("end").get<double>(), ref[i].at("end").get<double>());
  }
  EXPECT_NE(read(tmp / "jfk.srt").find("00:00:07,740 --> 00:00:10,740"), std::string::npos) << read(tmp / "jfk.srt");
}

TEST(OpenAiWhisperCommand, AMissingCheckpointOfflineIsNamedAndNothingIsWritten) {
  asr_test::TempDir tmp;
  std::filesystem::copy_file(std::string(VP_SHARED_DIR) + "/media/jfk.flac", tmp / "jfk.flac");
  // A missing size is downloaded; offline, the error names the size and the offline switch.
  const std::string env = "HF_HUB_OFFLINE=1 XDG_CACHE_HOME='" + (tmp / "cache").string() + "' VP_MODELS_DIR='" +
                          (tmp / "models").string() + "' ";
  EXPECT_FALSE(asr_test::run(env + "'" + VOCALUNE_BIN + "' transcribe '" + (tmp / "jfk.flac").string() +
                             "' --engine openai-whisper --model small --device cpu > '" + (tmp / "out.txt").string() +
                             "' 2>&1"));
  const std::string out = read(tmp / "out.txt");
  EXPECT_NE(out.find("\"small\""), std::string::npos) << out;
  EXPECT_NE(out.find("HF_HUB_OFFLINE"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(tmp / "cache" / "whisper" / "small.pt"));
  // Nothing was written beside the media file.
  EXPECT_FALSE(std::filesystem::exists(tmp / "jfk.txt"));
}

}  // namespace
