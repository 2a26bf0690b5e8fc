// The "openai-whisper" back-end against openai-whisper 20250625 itself (PyTorch, float32, the
// defaults of its transcribe()), both reading the same checkpoint: the same language, the same
// text and times on at least 95 % of the segments, and a word error rate of at most 1 %.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "asr/pipeline/whisper_transcriber.h"
#include "checkpoint_support.h"
#include "golden_support.h"

namespace {

const std::string kModel = VP_GOLDEN_MODEL;

nlohmann::json golden_file() {
  std::ifstream in(std::string(VP_TEST_DATA_DIR) + "/golden_openai_" + kModel + ".json");
  return nlohmann::json::parse(in);
}

std::vector<std::string> samples() {
  std::vector<std::string> out;
  const auto golden = golden_file();
  for (const auto& [name, file] : golden.at("files").items()) out.push_back(name);
  return out;
}

// The synthesized samples live with the other golden tests; the recordings are shared.
std::filesystem::path sample_path(const std::string& name) {
  const auto local = std::filesystem::path(VP_SOURCE_DIR) / "tests" / "asr_golden" / "data" / name;
  if (std::filesystem::exists(local)) return local;
  return std::filesystem::path(VP_SHARED_DIR) / "media" / name;
}

struct Result {
  std::string language;
  std::vector<asr::TranscribedSegment> segments;
};

const Result& ours(const std::string& sample) {
  static std::shared_ptr<asr::WhisperTranscriber> model;
  static std::map<std::string, Result> results;
  if (const auto it = results.find(sample); it != results.end()) return it->second;
  if (!model) model = asr::WhisperTranscriber::load_openai_checkpoint(*asr_test::converted_checkpoint(kModel));
  auto gen = model->transcribe(sample_path(sample), asr::TranscribeOptions::openai_whisper());
  Result r;
  r.language = gen.info().language;
  r.segments = gen.all();
  return results.emplace(sample, std::move(r)).first->second;
}

class OpenAiGolden : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!asr_test::converted_checkpoint(kModel)) GTEST_SKIP() << "model " << kModel << " is not installed";
  }
};

TEST_P(OpenAiGolden, AgreesWithOpenAiWhisper) {
  const std::string sample = GetParam();
  const auto ref = golden_file().at("files").at(sample);
  const auto& got = ours(sample);
  EXPECT_EQ(got.language, ref.at("language").get<std::string>());

  std::string report, ref_text, got_text;
  for (const auto& s : got.segments) {
    report += "  [" + std::to_string(s.start) + " - " + std::to_string(s.end) + "] t=" + std::to_string(s.temperature) +
              s.text + "\n";
    got_text += s.text;
  }
  SCOPED_TRACE("ours:\n" + report);

  // Segments are matched by text and both times; those the reference drew at random
  // (temperature > 0) cannot be reproduced and are left out of the count.
  std::size_t considered = 0, same = 0;
  bool sampled = false;
  for (const auto& s : ref.at("segments")) {
    ref_text += s.at("text").get<std::string>();
    if (s.at("temperature").get<double>() > 0) {
      sampled = true;
      continue;
    }
    ++considered;
    for (const auto& g : got.segments)
      if (g.text == s.at("text").get<std::string>() && std::abs(g.start - s.at("start").get<double>()) < 1e-9 &&
          std::abs(g.end - s.at("end").get<double>()) < 1e-9) {
        ++same;
        break;
      }
  }
  const double wer = golden::word_error_rate(ref_text, got_text);
  std::printf("openai-whisper %s %s: %zu of %zu segments with the same text and times (%zu ours); WER %.4f%s\n",
              kModel.c_str(), sample.c_str(), same, considered, got.segments.size(), wer,
              sampled ? " (the reference sampled)" : "");
  EXPECT_GE(static_cast<double>(same), 0.95 * static_cast<double>(considered)) << same << " of " << considered;
  if (!sampled) EXPECT_LE(wer, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Samples, OpenAiGolden, ::testing::ValuesIn(samples()), [](const auto& info) {
  std::string n = info.param;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
