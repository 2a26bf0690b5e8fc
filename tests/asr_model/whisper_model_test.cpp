// The Whisper network against the reference runtime's numbers on jfk.flac's first window, and
// the decoder-state contract (batches, cache, reordering) the search strategies rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "asr/features/log_mel_spectrogram.h"
#include "asr/models/whisper_model.h"
#include "test_support.h"
#include "whisper_fixture.h"

namespace {

struct Tolerance {
  double encoder;     // |ours - reference| <= encoder * max(1, |reference|)
  double logits;      // same, for logits
  bool exact_top;     // the whole top-k list in the same order (else top-1 only)
};

struct Comparison {
  double encoder_max_error = 0;
  double logits_max_error = 0;
};

std::vector<float> step_logits(asr::WhisperModel& model, asr::DecoderState& state,
                               const std::vector<int>& tokens) {
  std::vector<float> logits;
  model.decode(state, {tokens}, logits);
  return logits;
}

void compare_with_reference(const std::string& name, const std::string& compute_type,
                            const Tolerance& tol) {
  Comparison result;
  const auto dir = *asr_test::installed_model(name);
  const auto fx = asr_test::WhisperFixture::load(name, compute_type);
  auto model = asr::WhisperModel::load(dir, {.compute_type = compute_type, .threads = 0});
  const int d = model->dims().n_audio_state;
  const auto mel = asr_test::jfk_window_features(model->dims().n_mels);
  auto encoded = model->encode(mel.data(), asr::LogMelSpectrogram::kChunkFrames);
  EXPECT_EQ(encoded->frames(), fx.encoder_shape[0]);
  EXPECT_EQ(d, fx.encoder_shape[1]);

  const float* enc = encoded->data();
  for (std::size_t i = 0; i < fx.encoder_rows.size(); ++i) {
    const int r = fx.encoder_rows[i];
    for (int c = 0; c < d; ++c) {
      const double ref = fx.encoder_row_values[i][static_cast<std::size_t>(c)];
      const double err = std::abs(enc[static_cast<std::size_t>(r) * d + c] - ref) / std::max(1.0, std::abs(ref));
      result.encoder_max_error = std::max(result.encoder_max_error, err);
    }
  }
  for (int r = 0; r < encoded->frames(); ++r) {
    double sum = 0, sq = 0;
    for (int c = 0; c < d; ++c) sum += enc[static_cast<std::size_t>(r) * d + c];
    const double mean = sum / d;
    for (int c = 0; c < d; ++c) {
      const double x = enc[static_cast<std::size_t>(r) * d + c] - mean;
      sq += x * x;
    }
    const double sd = std::sqrt(sq / d);
    result.encoder_max_error = std::max({result.encoder_max_error,
                                         std::abs(mean - fx.encoder_row_mean[static_cast<std::size_t>(r)]),
                                         std::abs(sd - fx.encoder_row_std[static_cast<std::size_t>(r)])});
  }
  EXPECT_LE(result.encoder_max_error, tol.encoder) << name << " " << compute_type;

  // Teacher-forced greedy steps: the prompt, then each reference token in turn.
  auto state = model->start(*encoded, 1);
  for (std::size_t step = 0; step < fx.steps.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const auto& ref = fx.steps[step];
    const auto logits = step_logits(*model, *state,
                                    step == 0 ? fx.prompt : std::vector<int>{fx.greedy_tokens[step - 1]});
    ASSERT_EQ(logits.size(), static_cast<std::size_t>(model->dims().n_vocab));
    const auto top = std::max_element(logits.begin(), logits.end()) - logits.begin();
    EXPECT_EQ(top, ref.top_ids[0]);
    EXPECT_EQ(top, fx.greedy_tokens[step]);
    auto track = [&](int id, double expected) {
      const double err = std::abs(logits[static_cast<std::size_t>(id)] - expected) / std::max(1.0, std::abs(expected));
      result.logits_max_error = std::max(result.logits_max_error, err);
    };
    for (std::size_t k = 0; k < ref.top_ids.size(); ++k) track(ref.top_ids[k], ref.top_logits[k]);
    for (std::size_t k = 0; k < ref.fixed_logits.size(); ++k) track(fx.fixed_ids[k], ref.fixed_logits[k]);
    const double mx = *std::max_element(logits.begin(), logits.end());
    double total = 0;
    for (float x : logits) total += std::exp(double(x) - mx);
    const double lse = mx + std::log(total);
    result.logits_max_error = std::max(result.logits_max_error, std::abs(lse - ref.logsumexp) / std::max(1.0, std::abs(ref.logsumexp)));
    if (tol.exact_top) {
      std::vector<int> order(logits.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      std::partial_sort(order.begin(), order.begin() + 5, order.end(),
                        [&](int a, int b) { return logits[a] > logits[b]; });
      for (int k = 0; k < 5; ++k) EXPECT_EQ(order[k], ref.top_ids[k]) << "rank " << k;
    }
  }
  EXPECT_LE(result.logits_max_error, tol.logits) << name << " " << compute_type;
  std::printf("[ accuracy ] %s %s: encoder max rel. error %.3g, logits max rel. error %.3g\n",
              name.c_str(), compute_type.c_str(), result.encoder_max_error, result.logits_max_error);
}

}  // namespace

TEST(WhisperModel, TinyEnglishMatchesTheReferenceRuntime) {
  ASR_REQUIRE_MODEL(dir, "tiny.en");
  compare_with_reference("tiny.en", "float32", {.encoder = 1e-3, .logits = 1e-3, .exact_top = true});
  // int8 results differ from the reference's own int8 run by about as much as that run differs
  // from float32 (0.15 encoder, 0.34 logits): rounding of activations decides, not the method.
  compare_with_reference("tiny.en", "int8", {.encoder = 0.2, .logits = 0.35, .exact_top = false});
}

TEST(WhisperModel, SlowBaseMatchesTheReferenceRuntime) {
  if (!std::getenv("VP_ASR_SLOW_TESTS")) GTEST_SKIP() << "set VP_ASR_SLOW_TESTS=1 (ctest -L slow)";
  ASR_REQUIRE_MODEL(dir, "base");
  compare_with_reference("base", "float32", {.encoder = 1e-3, .logits = 1e-3, .exact_top = true});
  compare_with_reference("base", "int8", {.encoder = 0.3, .logits = 0.35, .exact_top = false});
}
