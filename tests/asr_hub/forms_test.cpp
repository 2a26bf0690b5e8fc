// The same weights in the two forms the runtime reads: openai/whisper-tiny.en and -base from
// the hub (transformers, float32 safetensors) against the CTranslate2 folders of the same sizes
// the other tests use (float16). In float32 both give the same text and the same times; in int8
// each stays within the int8 bars of the other's float32.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "asr/models/precision.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "golden_support.h"
#include "hub_snapshot.h"

namespace {

struct Form {
  std::string size;        // the CTranslate2 folder's name
  std::string repository;  // the hub's transformers repository
  std::vector<std::string> samples;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> table = {
      {"tiny.en", "openai/whisper-tiny.en", {"jfk.flac", "speech_en.flac"}},
      // The synthesized speech the golden tests hold base's int8 to (on the other languages base
      // itself is unsure: its int8 and float32 differ by 9 % to 48 % of the words).
      {"base", "openai/whisper-base", {"jfk.flac", "speech_en.flac", "speech_es.flac"}},
  };
  return table;
}

std::filesystem::path sample(const std::string& name) {
  const auto local = std::filesystem::path(VP_GOLDEN_DATA_DIR) / name;
  if (std::filesystem::exists(local)) return local;
  return golden::sample_path(name);
}

// Each model, compute type and recording transcribed once for all the tests.
const std::vector<asr::TranscribedSegment>& transcribe(const std::filesystem::path& model, const std::string& compute,
                                                       const std::string& media) {
  static std::map<std::string, std::shared_ptr<asr::WhisperTranscriber>> loaded;
  static std::map<std::string, std::vector<asr::TranscribedSegment>> results;
  const std::string key = model.string() + "/" + compute;
  if (const auto it = results.find(key + "/" + media); it != results.end()) return it->second;
  auto& t = loaded[key];
  if (!t) t = asr::WhisperTranscriber::load(model, {.precision = asr::parse_compute_type(compute), .threads = 0});
  return results.emplace(key + "/" + media, t->transcribe(sample(media)).all()).first->second;
}

std::string text_of(const std::vector<asr::TranscribedSegment>& segments) {
  std::string t;
  for (const auto& s : segments) t += s.text;
  return t;
}

class BothForms : public ::testing::TestWithParam<Form> {};

TEST_P(BothForms, GiveTheSameTextAndTimesInFloat32) {
  const Form& f = GetParam();
  const auto ct2 = golden::model_folder(f.size);
  if (!ct2) GTEST_SKIP() << "model " << f.size << " is not installed (scripts/fetch-models.sh)";
  const auto hub = hub_test::transformers_snapshot(f.repository);
  for (const auto& media : f.samples) {
    SCOPED_TRACE(media);
    const auto& want = transcribe(*ct2, "float32", media);
    const auto& got = transcribe(hub, "float32", media);
    ASSERT_EQ(got.size(), want.size()) << "ct2:" << text_of(want) << "\nhub:" << text_of(got);
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text);
      EXPECT_DOUBLE_EQ(got[i].start, want[i].start);
      EXPECT_DOUBLE_EQ(got[i].end, want[i].end);
    }
  }
}

// int8 of either form against float32 of the other, with the golden tests' bars (10 % of the
// words per sample, 5 % over all of them).
TEST_P(BothForms, StayWithinTheInt8BarsOfEachOther) {
  const Form& f = GetParam();
  const auto ct2 = golden::model_folder(f.size);
  if (!ct2) GTEST_SKIP() << "model " << f.size << " is not installed (scripts/fetch-models.sh)";
  const auto hub = hub_test::transformers_snapshot(f.repository);
  double edits = 0, words = 0;
  for (const auto& media : {std::string("jfk.flac"), std::string("speech_en.flac")}) {
    for (const auto& [int8_dir, float_dir] : {std::pair{hub, *ct2}, std::pair{*ct2, hub}}) {
      const auto reference = text_of(transcribe(float_dir, "float32", media));
      const auto quantised = text_of(transcribe(int8_dir, "int8", media));
      const double wer = golden::word_error_rate(reference, quantised);
      const double n = static_cast<double>(golden::words(reference).size());
      edits += wer * n;
      words += n;
      std::printf("%s %s: int8 of %s against float32 of the other form, WER %.4f\n", f.size.c_str(), media.c_str(),
                  int8_dir == hub ? "the hub folder" : "the CTranslate2 folder", wer);
      EXPECT_LE(wer, 0.10) << media << "\nfloat32:" << reference << "\nint8:" << quantised;
    }
  }
  ASSERT_GT(words, 0);
  EXPECT_LE(edits / words, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BothForms, ::testing::ValuesIn(forms()), [](const auto& info) {
  std::string n = info.param.size;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
