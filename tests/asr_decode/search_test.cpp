// Beam search and sampling over a scripted decoder, and the per-window decoding call (prompt
// feeding, no-speech probability, length limit).

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "asr/decoding/beam_search.h"
#include "asr/decoding/sampling_search.h"
#include "asr/decoding/whisper_generator.h"
#include "fake_whisper_model.h"

namespace {

using asr_test::FakeVocab;
using asr_test::FakeWhisperModel;

constexpr int A = 0, B = 1, C = 2, D = 3, E = 4, F = 5, G = 6;

// Logits that are log-probabilities: listed tokens get log(p), all others -30.
void set_probs(float* logits, const std::map<int, double>& probs) {
  for (int i = 0; i < FakeVocab::size; ++i) logits[i] = -30.f;
  for (const auto& [id, p] : probs) logits[id] = static_cast<float>(std::log(p));
}

// Generated part of a history: the tokens after the last start-of-transcript / no-timestamps.
std::vector<int> generated(const std::vector<int>& history) {
  size_t i = history.size();
  while (i > 0 && history[i - 1] != FakeVocab::sot && history[i - 1] != FakeVocab::no_timestamps) --i;
  return {history.begin() + static_cast<std::ptrdiff_t>(i), history.end()};
}

// A first token A (0.55) whose continuations are spread over five tokens (0.3 ... 0.1), against B (0.45)
// that ends at once: greedy choice would take A, the beam finds B.
void beam_beats_greedy(const std::vector<int>& history, float* logits, int) {
  const auto g = generated(history);
  if (g.empty()) return set_probs(logits, {{A, 0.55}, {B, 0.45}});
  if (g == std::vector<int>{A}) return set_probs(logits, {{C, .3}, {D, .25}, {E, .2}, {F, .15}, {G, .1}});
  set_probs(logits, {{FakeVocab::eot, 1.0}});
}

std::unique_ptr<asr::DecoderState> fed(FakeWhisperModel& model, const std::vector<int>& head) {
  auto enc = model.encode(nullptr, 3000);
  auto state = model.start(*enc, 1);
  if (!head.empty()) {
    std::vector<float> logits;
    model.decode(*state, {head}, logits);
  }
  return state;
}

TEST(BeamSearch, FindsTheBestNormalisedHypothesisNotTheGreedyOne) {
  FakeWhisperModel model(beam_beats_greedy);
  auto state = fed(model, {});
  const asr::BeamSearch beam(5, 1.f, 1.f);
  const auto hyps = beam.search(model, *state, FakeVocab::sot, FakeVocab::eot, 100, {}, 1);
  ASSERT_EQ(hyps.size(), 1u);
  EXPECT_EQ(hyps[0].tokens, std::vector<int>{B});
  EXPECT_NEAR(hyps[0].score, std::log(0.45), 1e-5);  // end-of-text (p = 1) counted, length 1
}

TEST(BeamSearch, ReturnsHypothesesBestFirst) {
  FakeWhisperModel model(beam_beats_greedy);
  auto state = fed(model, {});
  const auto hyps = asr::BeamSearch(5, 1.f, 1.f).search(model, *state, FakeVocab::sot, FakeVocab::eot, 100, {}, 3);
  ASSERT_EQ(hyps.size(), 3u);
  EXPECT_EQ(hyps[0].tokens, std::vector<int>{B});
  EXPECT_EQ(hyps[1].tokens, (std::vector<int>{A, C}));
  EXPECT_EQ(hyps[2].tokens, (std::vector<int>{A, D}));
  EXPECT_NEAR(hyps[1].score, (std::log(0.55) + std::log(0.3)) / 2, 1e-5);
}

TEST(BeamSearch, AtTheLastStepEveryBeamFinishesWithItsToken) {
  FakeWhisperModel model([](const std::vector<int>&, float* logits, int) {
    set_probs(logits, {{A, 0.7}, {B, 0.3}});  // never ends by itself
  });
  auto state = fed(model, {});
  const auto hyps = asr::BeamSearch(5, 1.f, 1.f).search(model, *state, FakeVocab::sot, FakeVocab::eot, 3, {}, 1);
  ASSERT_EQ(hyps.size(), 1u);
  EXPECT_EQ(hyps[0].tokens, (std::vector<int>{A, A, A}));
}

TEST(SamplingSearch, NearZeroTemperatureFollowsTheMostLikelyTokenInEveryRow) {
  FakeWhisperModel model(beam_beats_greedy);
  auto state = fed(model, {});
  asr::SamplingSearch sampling(0.01f, 1.f, 42);
  const auto hyps = sampling.search(model, *state, FakeVocab::sot, FakeVocab::eot, 100, {}, 5);
  ASSERT_EQ(hyps.size(), 5u);
  for (const auto& h : hyps) {
    ASSERT_EQ(h.tokens.size(), 2u);
    EXPECT_EQ(h.tokens[0], A);
    EXPECT_EQ(h.tokens[1], C);
    // scores are unscaled log-probabilities: log .55 + log .3, over 2 tokens
    EXPECT_NEAR(h.score, (std::log(0.55) + std::log(0.3)) / 2, 1e-4);
  }
}

TEST(SamplingSearch, BestOfNComesFirstAndTheSeedRepeatsTheDraw) {
  auto run = [](std::uint64_t seed) {
    FakeWhisperModel model(beam_beats_greedy);
    auto state = fed(model, {});
    return asr::SamplingSearch(1.f, 1.f, seed).search(model, *state, FakeVocab::sot, FakeVocab::eot, 100, {}, 5);
  };
  const auto a = run(7), b = run(7);
  ASSERT_EQ(a.size(), 5u);
  for (size_t i = 1; i < a.size(); ++i) EXPECT_GE(a[i - 1].score, a[i].score);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].tokens, b[i].tokens);
}

TEST(WhisperGenerator, NoSpeechProbabilityIsReadAtTheStartOfTranscript) {
  // The no-speech token is likely right after sot and unlikely after the task tokens.
  auto script = [](const std::vector<int>& history, float* logits, int) {
    if (history.back() == FakeVocab::sot) return set_probs(logits, {{FakeVocab::no_speech, 0.8}, {A, 0.2}});
    if (history.back() == FakeVocab::no_timestamps) return set_probs(logits, {{FakeVocab::no_speech, 0.1}, {A, 0.9}});
    set_probs(logits, {{FakeVocab::eot, 1.0}});
  };
  const auto tok = FakeVocab::tokenizer();
  asr::GenerationOptions opts;
  opts.suppress_tokens = {FakeVocab::no_speech};
  for (const auto& prompt : std::vector<std::vector<int>>{
           {FakeVocab::sot, FakeVocab::no_timestamps},                             // sot fed first
           {FakeVocab::sot_prev, B, C, FakeVocab::sot, FakeVocab::no_timestamps},  // after previous text
           {FakeVocab::sot_prev, B, FakeVocab::sot}}) {                            // sot is the start token
    FakeWhisperModel model(script);
    asr::WhisperGenerator generator(model, tok);
    auto enc = model.encode(nullptr, 3000);
    const auto r = generator.generate(*enc, prompt, opts);
    EXPECT_NEAR(r.no_speech_prob, 0.8, 1e-5);
    EXPECT_EQ(model.prompts.at(0), std::vector<int>(prompt.begin(), prompt.end() - 1));
  }
}

TEST(WhisperGenerator, GeneratesAtMostHalfTheContextOrWhatThePromptLeaves) {
  auto endless = [](const std::vector<int>&, float* logits, int) { set_probs(logits, {{A, 1.0}}); };
  const auto tok = FakeVocab::tokenizer();
  struct Case {
    int previous;
    size_t expected;
  };
  for (const auto& c : std::vector<Case>{{0, 224}, {299, 147}}) {
    std::vector<int> prompt;
    if (c.previous > 0) {
      prompt.push_back(FakeVocab::sot_prev);
      prompt.insert(prompt.end(), static_cast<size_t>(c.previous), B);
    }
    prompt.push_back(FakeVocab::sot);
    prompt.push_back(FakeVocab::no_timestamps);
    FakeWhisperModel model(endless);
    asr::WhisperGenerator generator(model, tok);
    auto enc = model.encode(nullptr, 3000);
    asr::GenerationOptions opts;
    opts.beam_size = 2;
    const auto r = generator.generate(*enc, prompt, opts);
    EXPECT_EQ(r.tokens.size(), c.expected) << c.previous;
  }
}

TEST(WhisperGenerator, TimestampGrammarAndBlankSuppressionShapeTheOutput) {
  // The network prefers text straight away and end-of-text first; the rules force a leading
  // timestamp, forbid end-of-text at the first step, and close the text with a timestamp.
  auto script = [](const std::vector<int>& history, float* logits, int) {
    const auto g = generated(history);
    for (int i = 0; i < FakeVocab::size; ++i) logits[i] = -30.f;
    if (g.empty()) {
      logits[FakeVocab::eot] = 0.f;
      logits[A] = -0.1f;
      logits[FakeVocab::ts(0.0)] = -3.f;
      logits[FakeVocab::ts(2.0)] = -1.f;  // too late for a first timestamp
      return;
    }
    if (g.size() == 1) {
      logits[C] = 0.f;
      return;
    }
    if (g.size() == 2) {
      logits[FakeVocab::ts(1.5)] = 0.f;
      logits[FakeVocab::eot] = -1.f;
      return;
    }
    logits[FakeVocab::eot] = 0.f;
  };
  const auto tok = FakeVocab::tokenizer();
  FakeWhisperModel model(script);
  asr::WhisperGenerator generator(model, tok);
  auto enc = model.encode(nullptr, 3000);
  asr::GenerationOptions opts;
  const auto r = generator.generate(*enc, {FakeVocab::sot}, opts);
  EXPECT_EQ(r.tokens, (std::vector<int>{FakeVocab::ts(0.0), C, FakeVocab::ts(1.5)}));
}

}  // namespace
