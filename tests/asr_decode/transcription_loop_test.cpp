// The transcription loop over a scripted network: windows and seek, segment times, prompts
// built from the previous text, no-speech skipping, temperature fallback, lazy decoding.

#include <gtest/gtest.h>

#include "asr/pipeline/whisper_transcriber.h"
#include "fake_whisper_model.h"

namespace {

using asr_test::FakeVocab;
using asr_test::FakeWhisperModel;

constexpr int A = 0, B = 1, C = 2, D = 3;
const int kNoSpeechWindow = -1;

std::vector<int> generated(const std::vector<int>& history) {
  size_t i = history.size();
  while (i > 0 && history[i - 1] != FakeVocab::sot) --i;
  return {history.begin() + static_cast<std::ptrdiff_t>(i), history.end()};
}

// Each window says its tokens with near certainty (logit `strength` against 0), then ends.
// (A strong logit keeps the other beams behind the scripted one; with a weak one, beams that
// left the script end early and fill the beam search's quota of finished hypotheses first.)
// A window scripted as {kNoSpeechWindow} is silence: the no-speech token dominates and the
// text is improbable.
asr_test::LogitsScript windows(std::vector<std::vector<int>> script, float strength = 30.f) {
  return [script, strength](const std::vector<int>& history, float* logits, int window) {
    const auto g = generated(history);
    const auto& target = script.at(static_cast<size_t>(window));
    if (target == std::vector<int>{kNoSpeechWindow}) {
      if (g.empty()) logits[FakeVocab::no_speech] = 12.f;
      else logits[FakeVocab::eot] = 5.f;
      return;
    }
    const bool on_track = g.size() < target.size() && std::equal(g.begin(), g.end(), target.begin());
    logits[on_track ? target[g.size()] : FakeVocab::eot] = strength;
  };
}

std::shared_ptr<asr::WhisperTranscriber> transcriber(asr_test::LogitsScript script, FakeWhisperModel*& model) {
  auto m = std::make_unique<FakeWhisperModel>(std::move(script));
  model = m.get();
  return std::make_shared<asr::WhisperTranscriber>(std::move(m), FakeVocab::tokenizer());
}

std::vector<float> seconds_of_audio(double s) {
  return std::vector<float>(static_cast<size_t>(s * 16000), 0.f);
}

TEST(TranscriptionLoop, WindowsSeekAndSegmentTimes) {
  const int ts = FakeVocab::ts_begin;
  const std::vector<int> w0{ts, A, FakeVocab::ts(2.0), FakeVocab::ts(2.0), B, FakeVocab::ts(4.0),
                            FakeVocab::ts(5.0), C};
  const std::vector<int> w1{ts, D, FakeVocab::ts(3.0)};
  FakeWhisperModel* model = nullptr;
  auto tr = transcriber(windows({w0, w1, {kNoSpeechWindow}}), model);

  auto gen = tr->transcribe(seconds_of_audio(45.0));
  EXPECT_EQ(gen.info().language, "en");
  EXPECT_DOUBLE_EQ(gen.info().duration, 45.0);
  EXPECT_EQ(model->windows_encoded, 0);  // nothing decoded before the first read

  const auto first = gen.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(model->windows_encoded, 1);  // one window per read, no more

  auto rest = gen.all();
  std::vector<asr::TranscribedSegment> segs{*first};
  segs.insert(segs.end(), rest.begin(), rest.end());

  struct Expected { int id, seek; double start, end; std::string text; };
  const std::vector<Expected> expected = {
      {1, 0, 0.0, 2.0, " a"},   // first pair
      {2, 0, 2.0, 4.0, " b"},   // second pair; " c" after 5.0 s is unfinished: decoded again
      {3, 400, 4.0, 7.0, " d"},  // window from 4.0 s; ends on a single timestamp
  };
  ASSERT_EQ(segs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(segs[i].id, expected[i].id);
    EXPECT_EQ(segs[i].seek, expected[i].seek);
    EXPECT_DOUBLE_EQ(segs[i].start, expected[i].start);
    EXPECT_DOUBLE_EQ(segs[i].end, expected[i].end);
    EXPECT_EQ(segs[i].text, expected[i].text);
    EXPECT_EQ(segs[i].temperature, 0.0);
  }
  // Windows at 0, 4.0 s (last closed timestamp) and 34.0 s (after the single-timestamp window);
  // the last is silence and skipped.
  EXPECT_EQ(model->windows_encoded, 3);

  // Each window is prompted with the text so far.
  ASSERT_EQ(model->prompts.size(), 3u);
  EXPECT_EQ(model->prompts[0], std::vector<int>{FakeVocab::sot});
  EXPECT_EQ(model->prompts[1], (std::vector<int>{FakeVocab::sot_prev, w0[0], w0[1], w0[2], w0[3], w0[4], w0[5]}));
  EXPECT_EQ(model->prompts[2], (std::vector<int>{FakeVocab::sot_prev, w0[0], w0[1], w0[2], w0[3], w0[4],
                                                 w0[5], w1[0], w1[1], w1[2]}));
  EXPECT_FALSE(gen.next().has_value());
}

TEST(TranscriptionLoop, RepetitiveTextFallsBackThroughTheTemperaturesAndResetsThePrompt) {
  std::vector<int> w0{FakeVocab::ts_begin};
  w0.insert(w0.end(), 60, A);
  w0.push_back(FakeVocab::ts(5.0));
  const std::vector<int> w1{FakeVocab::ts_begin, B, FakeVocab::ts(2.0)};
  FakeWhisperModel* model = nullptr;
  auto tr = transcriber(windows({w0, w1}), model);
  const auto segs = tr->transcribe(seconds_of_audio(40.0)).all();
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_GT(segs[0].compression_ratio, 2.4);
  EXPECT_EQ(segs[0].temperature, 1.0);  // every temperature failed: the last one is reported
  EXPECT_DOUBLE_EQ(segs[0].end, 5.0);
  EXPECT_EQ(segs[1].temperature, 0.0);
  EXPECT_DOUBLE_EQ(segs[1].start, 30.0);
  // The fallback went beyond 0.5: the second window is not conditioned on the first.
  EXPECT_EQ(model->prompts.back(), std::vector<int>{FakeVocab::sot});
}

TEST(TranscriptionLoop, SilenceGivesNoSegments) {
  FakeWhisperModel* model = nullptr;
  auto tr = transcriber(windows({{kNoSpeechWindow}, {kNoSpeechWindow}}), model);
  const auto segs = tr->transcribe(seconds_of_audio(35.0)).all();
  EXPECT_TRUE(segs.empty());
  EXPECT_EQ(model->windows_encoded, 2);
}

TEST(TranscriptionLoop, EnglishOnlyModelsAlwaysTranscribeEnglish) {
  FakeWhisperModel* model = nullptr;
  auto tr = transcriber(windows({{FakeVocab::ts_begin, A, FakeVocab::ts(1.0)}}), model);
  asr::TranscribeOptions opts;
  opts.language = "pt";
  auto gen = tr->transcribe(seconds_of_audio(3.0), opts);
  EXPECT_EQ(gen.info().language, "en");
  const auto segs = gen.all();
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].text, " a");
  EXPECT_DOUBLE_EQ(segs[0].end, 1.0);
}

}  // namespace
