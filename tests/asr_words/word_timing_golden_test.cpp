// Word timing of both back-ends against their reference runtimes on real weights and recordings:
// faster-whisper 1.2.1 (model folders, float32 and int8) and openai-whisper 20250625 (.pt
// checkpoints converted from the same folders), both with word_timestamps=True. In float32 the
// same words in the same order, each start and end within 20 ms of the reference's, and every
// segment's times those of its words as the reference moves them; in int8 the words decoded
// alike within 60 ms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "asr/pipeline/whisper_transcriber.h"
#include "checkpoint_support.h"
#include "test_support.h"

namespace {

const std::string kModel = VP_GOLDEN_MODEL;

struct Case {
  std::string engine;   // "faster-whisper" or "openai-whisper"
  std::string compute;  // "float32" or "int8"
  std::string sample;
};

std::string golden_name(const std::string& engine, const std::string& compute) {
  return engine == "openai-whisper" ? "words_openai_whisper_" + kModel + ".json"
                                    : "words_faster_whisper_" + kModel + "_" + compute + ".json";
}

nlohmann::json golden(const std::string& engine, const std::string& compute) {
  std::ifstream in(std::string(VP_TEST_DATA_DIR) + "/" + golden_name(engine, compute));
  return nlohmann::json::parse(in);
}

// The shared recordings sit beside the checkout (or beside the folder of its worktrees).
std::filesystem::path sample_path(const std::string& name) {
  const auto local = std::filesystem::path(VP_SOURCE_DIR) / "tests" / "asr_golden" / "data" / name;
  if (std::filesystem::exists(local)) return local;
  for (auto dir = std::filesystem::path(VP_SOURCE_DIR); dir.has_relative_path(); dir = dir.parent_path())
    if (std::filesystem::exists(dir / "shared" / "media" / name)) return dir / "shared" / "media" / name;
  return std::filesystem::path(VP_SHARED_DIR) / "media" / name;
}

// The samples held to the int8 reference: those on which base's int8 decodes the text of its
// float32 in the reference runtime too (on the synthesized German, French, Italian and Portuguese
// speech it differs by 9 % to 48 % of the words, and ours with it).
bool compared_in_int8(const std::string& sample) {
  return sample == "jfk.flac" || sample == "speech_en.flac" || sample == "speech_es.flac";
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const auto& [engine, compute] : std::vector<std::pair<std::string, std::string>>{
           {"faster-whisper", "float32"}, {"faster-whisper", "int8"}, {"openai-whisper", "float32"}}) {
    const auto file = golden(engine, compute);
    for (const auto& [name, entry] : file.at("files").items())
      if (compute != "int8" || compared_in_int8(name)) out.push_back({engine, compute, name});
  }
  return out;
}

std::shared_ptr<asr::WhisperTranscriber> model_for(const Case& c) {
  static std::map<std::string, std::shared_ptr<asr::WhisperTranscriber>> models;
  const std::string key = c.engine + c.compute;
  if (auto it = models.find(key); it != models.end()) return it->second;
  // A few threads: on a shared machine every extra thread waits for a core at each barrier.
  constexpr int kThreads = 4;
  std::shared_ptr<asr::WhisperTranscriber> m;
  if (c.engine == "openai-whisper") {
    m = asr::WhisperTranscriber::load_openai_checkpoint(*asr_test::converted_checkpoint(kModel), kThreads);
  } else {
    asr::ModelLoadOptions o;
    o.threads = kThreads;
    o.precision = c.compute == "int8" ? asr::Precision::kInt8 : asr::Precision::kFloat32;
    m = asr::WhisperTranscriber::load(*asr_test::installed_model(kModel), o);
  }
  return models.emplace(key, m).first->second;
}

class WordTimingGolden : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!asr_test::installed_model(kModel)) GTEST_SKIP() << "model " << kModel << " is not installed";
    if (!std::filesystem::exists(sample_path(GetParam().sample))) GTEST_SKIP() << "no " << GetParam().sample;
  }
};

TEST_P(WordTimingGolden, SameWordsAndTimesAsTheReference) {
  const Case& c = GetParam();
  const auto ref = golden(c.engine, c.compute).at("files").at(c.sample);
  auto options = c.engine == "openai-whisper" ? asr::TranscribeOptions::openai_whisper() : asr::TranscribeOptions{};
  options.word_timestamps = true;
  auto generator = model_for(c)->transcribe(sample_path(c.sample), options);
  const auto segments = generator.all();
  EXPECT_EQ(generator.info().language, ref.at("language").get<std::string>());

  struct TimedWord {
    std::string word;
    double start, end;
  };
  std::vector<TimedWord> got, want;
  std::ostringstream report;
  for (const auto& s : segments) {
    report << "[" << s.start << " - " << s.end << "]";
    for (const auto& w : s.words) {
      got.push_back({w.word, w.start, w.end});
      report << " " << w.word << "(" << w.start << "-" << w.end << ")";
    }
    report << "\n";
  }
  for (const auto& s : ref.at("segments"))
    for (const auto& w : s.at("words"))
      want.push_back({w.at("word").get<std::string>(), w.at("start").get<double>(), w.at("end").get<double>()});
  SCOPED_TRACE("ours:\n" + report.str());

  if (c.compute == "int8") {
    // int8 products round differently in each runtime, so the decoded text differs in places (a
    // comma, a word) and with it the alignment of the words around it. The words both decoded
    // (matched in order by text) are held to 60 ms; four in five of them must be (a word next to a
    // difference moves with it).
    const std::size_t n = got.size(), m = want.size();
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        lcs[i][j] = got[i].word == want[j].word ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::size_t matched = 0, close = 0;
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (got[i].word == want[j].word) {
        ++matched;
        if (std::abs(got[i].start - want[j].start) <= 0.060 + 1e-9 &&
            std::abs(got[i].end - want[j].end) <= 0.060 + 1e-9)
          ++close;
        else
          std::printf("  '%s' %.2f-%.2f, reference %.2f-%.2f\n", got[i].word.c_str(), got[i].start, got[i].end,
                      want[j].start, want[j].end);
        ++i;
        ++j;
      } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
        ++i;
      } else {
        ++j;
      }
    }
    std::printf("%s %s int8: %zu of %zu reference words decoded alike, %zu of them within 60 ms\n", kModel.c_str(),
                c.sample.c_str(), matched, m, close);
    EXPECT_GE(matched * 10, m * 8) << "the texts differ too much to compare";
    EXPECT_GE(close * 10, matched * 8);
    return;
  }

  const double tolerance = 0.020;
  ASSERT_EQ(got.size(), want.size());
  int off = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].word, want[i].word) << "word " << i;
    if (std::abs(got[i].start - want[i].start) > tolerance + 1e-9 ||
        std::abs(got[i].end - want[i].end) > tolerance + 1e-9) {
      ++off;
      ADD_FAILURE() << "word " << i << " '" << got[i].word << "': " << got[i].start << "-" << got[i].end
                    << ", reference " << want[i].start << "-" << want[i].end;
    }
  }
  EXPECT_EQ(off, 0);

  // Segment times follow their words as in the reference.
  ASSERT_EQ(segments.size(), ref.at("segments").size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& r = ref.at("segments")[i];
    EXPECT_NEAR(segments[i].start, r.at("start").get<double>(), tolerance + 1e-9) << "segment " << i;
    EXPECT_NEAR(segments[i].end, r.at("end").get<double>(), tolerance + 1e-9) << "segment " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, WordTimingGolden, ::testing::ValuesIn(cases()), [](const auto& info) -> std::string {
  std::string name = info.param.engine + "_" + info.param.compute + "_" + info.param.sample;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
