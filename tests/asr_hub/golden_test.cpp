// The larger models from the hub (openai/whisper-small, -medium, -large-v3-turbo, transformers
// form) against the reference runtime's transcriptions (faster-whisper 1.2.1, float32, default
// options) on CTranslate2 folders converted from the same repositories: the same text in float32
// on jfk, the synthesized speech and a 3-minute narration (which must end where the speech ends:
// no invented text after the last sentence); int8 within the golden tests' bars of our float32.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "asr/models/precision.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "golden_support.h"
#include "hub_snapshot.h"

namespace {

const std::string kSize = VP_HUB_GOLDEN_SIZE;

std::filesystem::path narration() {
  // bench/transcribe/make_narration.sh's narration, its first 3 minutes, made once in the
  // build folder.
  static const std::filesystem::path path = [] {
    const std::filesystem::path out = std::filesystem::current_path() / "narration_180s.flac";
    if (std::filesystem::exists(out)) return out;
    const std::string script = std::string(VP_SOURCE_DIR) + "/bench/transcribe/make_narration.sh";
    const auto whole = std::filesystem::current_path() / "narration_300s.flac";
    const std::string command = "sh '" + script + "' '" + whole.string() + "' > /dev/null 2>&1 && sox '" +
                                whole.string() + "' '" + out.string() + ".tmp.flac' trim 0 180 2> /dev/null && mv '" +
                                out.string() + ".tmp.flac' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return std::filesystem::path();
    return out;
  }();
  return path;
}

std::filesystem::path sample(const std::string& name) {
  if (name == "narration_180s.flac") return narration();
  const auto local = std::filesystem::path(VP_GOLDEN_DATA_DIR) / name;
  if (std::filesystem::exists(local)) return local;
  return golden::sample_path(name);
}

const std::vector<asr::TranscribedSegment>& ours(const std::string& media, const std::string& compute) {
  static std::map<std::string, std::shared_ptr<asr::WhisperTranscriber>> models;
  static std::map<std::string, std::vector<asr::TranscribedSegment>> results;
  const std::string key = media + "/" + compute;
  if (const auto it = results.find(key); it != results.end()) return it->second;
  auto& model = models[compute];
  if (!model) {
    // One model at a time: the large ones do not fit twice beside the other tests.
    models.clear();
    model = asr::WhisperTranscriber::load(hub_test::transformers_snapshot("openai/whisper-" + kSize),
                                          {.precision = asr::parse_compute_type(compute), .threads = 0});
  }
  return results.emplace(key, model->transcribe(sample(media)).all()).first->second;
}

std::string text_of(const std::vector<asr::TranscribedSegment>& segments) {
  std::string t;
  for (const auto& s : segments) t += s.text;
  return t;
}

std::vector<std::string> golden_samples() {
  const auto golden = golden::reference(kSize, "float32");
  std::vector<std::string> out;
  for (const auto& [name, file] : golden.at("files").items()) out.push_back(name);
  return out;
}

class HubGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(HubGolden, AgreesWithTheReferenceRuntimeInFloat32) {
  const std::string media = GetParam();
  if (sample(media).empty()) GTEST_SKIP() << "espeak-ng or sox missing: no narration";
  const auto ref = golden::reference(kSize, "float32").at("files").at(media);
  const auto& got = ours(media, "float32");
  std::string report, ref_text;
  for (const auto& s : got)
    report += "  [" + std::to_string(s.start) + " - " + std::to_string(s.end) + "]" + s.text + "\n";
  SCOPED_TRACE("ours:\n" + report);
  std::vector<std::string> texts;
  bool sampled = false;
  for (const auto& s : ref.at("segments")) {
    texts.push_back(s.at("text").get<std::string>());
    ref_text += texts.back();
    sampled = sampled || s.at("temperature").get<double>() > 0;
  }
  if (!sampled) {
    // Segment by segment, the same text; on jfk the same times too.
    ASSERT_EQ(got.size(), texts.size()) << text_of(got);
    std::size_t i = 0;
    for (const auto& s : ref.at("segments")) {
      EXPECT_EQ(got[i].text, texts[i]);
      if (media == "jfk.flac") {
        EXPECT_DOUBLE_EQ(got[i].start, s.at("start").get<double>());
        EXPECT_DOUBLE_EQ(got[i].end, s.at("end").get<double>());
      }
      ++i;
    }
  } else {
    // Random draws cannot be reproduced: no more segments and most of the words.
    EXPECT_LE(got.size(), texts.size());
    EXPECT_LE(golden::word_error_rate(ref_text, text_of(got)), 0.10);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, HubGolden, ::testing::ValuesIn(golden_samples()), [](const auto& info) {
  std::string n = info.param;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// int8 against our float32 with the golden tests' bars, over the English speech.
TEST(HubInt8, StaysCloseToFloat32) {
  double edits = 0, words = 0;
  for (const std::string media : {"jfk.flac", "speech_en.flac", "narration_180s.flac"}) {
    if (sample(media).empty()) continue;
    const auto f32 = text_of(ours(media, "float32"));
    const auto i8 = text_of(ours(media, "int8"));
    const double wer = golden::word_error_rate(f32, i8);
    const double n = static_cast<double>(golden::words(f32).size());
    edits += wer * n;
    words += n;
    std::printf("%s %s: int8 against float32 WER %.4f\n", kSize.c_str(), media.c_str(), wer);
    EXPECT_LE(wer, 0.10) << media << "\nfloat32:" << f32 << "\nint8:" << i8;
  }
  ASSERT_GT(words, 0);
  EXPECT_LE(edits / words, 0.05);
}

}  // namespace
