// The Whisper network against the reference runtime's numbers on jfk.flac's first window, and
// the decoder-state contract (batches, cache, reordering) the search strategies rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "asr/models/precision.h"
#include "asr/device/cpu_device.h"
#include "asr/features/log_mel_spectrogram.h"
#include "asr/models/cpu_whisper_model.h"
#include "asr/models/whisper_model.h"
#include "test_support.h"
#include "whisper_fixture.h"

namespace {

struct Tolerance {
  double encoder;  // |ours - reference| <= encoder * max(1, |reference|)
  double logits;   // same, for logits
  bool exact_top;  // the whole top-k list in the same order (else top-1 only)
};

struct Comparison {
  double encoder_max_error = 0;
  double logits_max_error = 0;
};

std::vector<float> step_logits(asr::WhisperModel& model, asr::DecoderState& state, const std::vector<int>& tokens) {
  std::vector<float> logits;
  model.decode(state, {tokens}, logits);
  return logits;
}

void compare_with_reference(const std::string& name, const std::string& compute_type, const Tolerance& tol) {
  Comparison result;
  const auto dir = *asr_test::installed_model(name);
  const auto fx = asr_test::WhisperFixture::load(name, compute_type);
  auto model = asr::WhisperModel::load(dir, {.precision = asr::parse_compute_type(compute_type), .threads = 0});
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
    result.encoder_max_error =
        std::max({result.encoder_max_error, std::abs(mean - fx.encoder_row_mean[static_cast<std::size_t>(r)]),
                  std::abs(sd - fx.encoder_row_std[static_cast<std::size_t>(r)])});
  }
  EXPECT_LE(result.encoder_max_error, tol.encoder) << name << " " << compute_type;

  // Teacher-forced greedy steps: the prompt, then each reference token in turn.
  auto state = model->start(*encoded, 1);
  for (std::size_t step = 0; step < fx.steps.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const auto& ref = fx.steps[step];
    const auto logits =
        step_logits(*model, *state, step == 0 ? fx.prompt : std::vector<int>{fx.greedy_tokens[step - 1]});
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
    result.logits_max_error =
        std::max(result.logits_max_error, std::abs(lse - ref.logsumexp) / std::max(1.0, std::abs(ref.logsumexp)));
    if (tol.exact_top) {
      std::vector<int> order(logits.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      std::partial_sort(order.begin(), order.begin() + 5, order.end(),
                        [&](int a, int b) { return logits[a] > logits[b]; });
      for (int k = 0; k < 5; ++k) EXPECT_EQ(order[k], ref.top_ids[k]) << "rank " << k;
    }
  }
  EXPECT_LE(result.logits_max_error, tol.logits) << name << " " << compute_type;
  std::printf("[ accuracy ] %s %s: encoder max rel. error %.3g, logits max rel. error %.3g\n", name.c_str(),
              compute_type.c_str(), result.encoder_max_error, result.logits_max_error);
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

namespace {

// tiny.en float32 loaded once, with jfk.flac's first window encoded.
class TinyModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto dir = asr_test::installed_model("tiny.en");
    if (!dir) return;
    model_ = asr::WhisperModel::load(*dir).release();
    const auto mel = asr_test::jfk_window_features(model_->dims().n_mels);
    encoded_ = model_->encode(mel.data(), asr::LogMelSpectrogram::kChunkFrames).release();
  }
  static void TearDownTestSuite() {
    delete encoded_;
    delete model_;
    encoded_ = nullptr;
    model_ = nullptr;
  }
  void SetUp() override {
    if (!model_) GTEST_SKIP() << "model tiny.en not installed (scripts/fetch-models.sh)";
  }

  // Logits of the last position after feeding `sequence` one token at a time.
  static std::vector<std::vector<float>> stepwise(const std::vector<int>& sequence) {
    auto state = model_->start(*encoded_, 1);
    std::vector<std::vector<float>> out;
    for (int t : sequence) {
      std::vector<float> logits;
      model_->decode(*state, {{t}}, logits);
      out.push_back(logits);
    }
    return out;
  }

  static double max_diff(const float* a, const float* b, std::size_t n) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, double(std::abs(a[i] - b[i])));
    return m;
  }

  static inline asr::WhisperModel* model_ = nullptr;
  static inline asr::EncoderOutput* encoded_ = nullptr;
};

// sot, no-timestamps, then " And so my fellow Americans" (the model's own greedy reading).
const std::vector<int> kSequence = {50257, 50362, 843, 523, 616, 5891, 3399};

}  // namespace

TEST_F(TinyModel, DescribesItself) {
  const auto& d = model_->dims();
  EXPECT_EQ(d.n_mels, 80);
  EXPECT_EQ(d.n_audio_ctx, 1500);
  EXPECT_EQ(d.n_audio_state, 384);
  EXPECT_EQ(d.n_audio_head, 6);
  EXPECT_EQ(d.n_audio_layer, 4);
  EXPECT_EQ(d.n_text_ctx, 448);
  EXPECT_EQ(d.n_text_state, 384);
  EXPECT_EQ(d.n_text_head, 6);
  EXPECT_EQ(d.n_text_layer, 4);
  EXPECT_EQ(d.n_vocab, 51864);
  EXPECT_FALSE(model_->is_multilingual());
  const auto& c = model_->config();
  EXPECT_GT(c.suppress_ids.size(), 50u);
  EXPECT_EQ(c.suppress_ids_begin, (std::vector<int>{220, 50256}));
  ASSERT_FALSE(c.alignment_heads.empty());
  EXPECT_EQ(c.alignment_heads[0], std::make_pair(1, 0));
  EXPECT_EQ(encoded_->frames(), 1500);
}

// Feeding a prefix in one call (the prompt path) gives what feeding it token by token gives.
TEST_F(TinyModel, AllPositionsMatchStepwiseDecoding) {
  const auto steps = stepwise(kSequence);
  const auto vocab = static_cast<std::size_t>(model_->dims().n_vocab);
  auto state = model_->start(*encoded_, 1);
  std::vector<float> all;
  model_->decode(*state, {kSequence}, all, /*all_positions=*/true);
  ASSERT_EQ(all.size(), kSequence.size() * vocab);
  EXPECT_EQ(state->length(), static_cast<int>(kSequence.size()));
  for (std::size_t t = 0; t < kSequence.size(); ++t)
    EXPECT_LT(max_diff(all.data() + t * vocab, steps[t].data(), vocab), 2e-4) << "position " << t;

  // Last position only, after a multi-token prompt, then one more step.
  auto state2 = model_->start(*encoded_, 1);
  std::vector<float> last;
  model_->decode(*state2, {std::vector<int>(kSequence.begin(), kSequence.end() - 1)}, last);
  ASSERT_EQ(last.size(), vocab);
  EXPECT_LT(max_diff(last.data(), steps[kSequence.size() - 2].data(), vocab), 2e-4);
  model_->decode(*state2, {{kSequence.back()}}, last);
  EXPECT_LT(max_diff(last.data(), steps.back().data(), vocab), 2e-4);

  // One inner position of a prompt, for two hypotheses at once (the no-speech probe after a
  // previous text): only that row comes back, and the cache takes the whole prompt. A position
  // outside the prompt is refused before anything is fed.
  const std::vector<int> prompt(kSequence.begin(), kSequence.end() - 1);
  for (const int position : {0, 2, static_cast<int>(prompt.size()) - 1}) {
    auto state3 = model_->start(*encoded_, 2);
    std::vector<float> picked;
    model_->decode_position(*state3, {prompt, prompt}, position, picked);
    ASSERT_EQ(picked.size(), 2 * vocab);
    EXPECT_EQ(state3->length(), static_cast<int>(prompt.size()));
    for (std::size_t b = 0; b < 2; ++b)
      EXPECT_LT(max_diff(picked.data() + b * vocab, steps[static_cast<std::size_t>(position)].data(), vocab), 2e-4)
          << "position " << position << ", hypothesis " << b;
    model_->decode(*state3, {{kSequence.back()}, {kSequence.back()}}, picked);
    EXPECT_LT(max_diff(picked.data() + vocab, steps.back().data(), vocab), 2e-4) << "position " << position;
  }
  auto state4 = model_->start(*encoded_, 1);
  std::vector<float> none;
  for (const int position : {-1, static_cast<int>(prompt.size())})
    EXPECT_THROW(model_->decode_position(*state4, {prompt}, position, none), std::invalid_argument);
  EXPECT_EQ(state4->length(), 0);
}

// Hypotheses in a batch are independent, and reorder() moves each cache with its hypothesis,
// growing or shrinking the batch.
TEST_F(TinyModel, BatchesAndReorderingKeepEachHypothesisOwnHistory) {
  const auto vocab = static_cast<std::size_t>(model_->dims().n_vocab);
  const std::vector<int> a = {50257, 50362, 843, 523};   // " And so"
  const std::vector<int> b = {50257, 50362, 400, 1101};  // different words
  const auto ref_a = stepwise({50257, 50362, 843, 523, 616});
  const auto ref_b = stepwise({50257, 50362, 400, 1101, 616});

  auto state = model_->start(*encoded_, 2);
  std::vector<float> logits;
  model_->decode(*state, {a, b}, logits);
  ASSERT_EQ(logits.size(), 2 * vocab);
  EXPECT_LT(max_diff(logits.data(), ref_a[3].data(), vocab), 2e-4);
  EXPECT_LT(max_diff(logits.data() + vocab, ref_b[3].data(), vocab), 2e-4);

  model_->reorder(*state, {1, 0, 1});
  EXPECT_EQ(state->batch_size(), 3);
  EXPECT_EQ(state->length(), 4);
  model_->decode(*state, {{616}, {616}, {616}}, logits);
  ASSERT_EQ(logits.size(), 3 * vocab);
  EXPECT_LT(max_diff(logits.data(), ref_b[4].data(), vocab), 2e-4);
  EXPECT_LT(max_diff(logits.data() + vocab, ref_a[4].data(), vocab), 2e-4);
  EXPECT_LT(max_diff(logits.data() + 2 * vocab, ref_b[4].data(), vocab), 2e-4);

  model_->reorder(*state, {1});
  EXPECT_EQ(state->batch_size(), 1);
  std::vector<float> next;
  model_->decode(*state, {{5891}}, next);
  const auto ref_next = stepwise({50257, 50362, 843, 523, 616, 5891});
  EXPECT_LT(max_diff(next.data(), ref_next.back().data(), vocab), 2e-4);

  // A single hypothesis that becomes several (as a beam opens after its prompt) shares what it
  // has decoded; a second opening adds to what is shared.
  const std::vector<int> history = {50257, 50362, 843, 523, 616, 5891};
  auto with = [&](std::vector<int> tail) {
    std::vector<int> all = history;
    all.insert(all.end(), tail.begin(), tail.end());
    return stepwise(all).back();
  };
  model_->reorder(*state, {0, 0});
  model_->decode(*state, {{1101}, {400}}, logits);
  EXPECT_LT(max_diff(logits.data(), with({1101}).data(), vocab), 2e-4);
  EXPECT_LT(max_diff(logits.data() + vocab, with({400}).data(), vocab), 2e-4);
  model_->reorder(*state, {1});
  model_->decode(*state, {{616}}, next);
  model_->reorder(*state, {0, 0, 0});
  EXPECT_EQ(state->length(), 8);
  model_->decode(*state, {{13}, {843}, {13}}, logits);
  for (const auto& [row, token] : std::vector<std::pair<int, int>>{{0, 13}, {1, 843}, {2, 13}})
    EXPECT_LT(max_diff(logits.data() + row * vocab, with({400, 616, token}).data(), vocab), 2e-4) << row;
  model_->reorder(*state, {1, 2});
  model_->decode(*state, {{11}, {11}}, logits);
  EXPECT_LT(max_diff(logits.data(), with({400, 616, 843, 11}).data(), vocab), 2e-4);
  EXPECT_LT(max_diff(logits.data() + vocab, with({400, 616, 13, 11}).data(), vocab), 2e-4);
}

TEST_F(TinyModel, RejectsInvalidCalls) {
  std::vector<float> logits;
  const std::vector<float> short_mel(80 * 100, 0.0f);
  EXPECT_THROW(model_->encode(short_mel.data(), 100), std::invalid_argument);
  EXPECT_THROW(model_->start(*encoded_, 0), std::invalid_argument);
  auto state = model_->start(*encoded_, 2);
  EXPECT_THROW(model_->decode(*state, {{50257}}, logits), std::invalid_argument);              // batch 1 != 2
  EXPECT_THROW(model_->decode(*state, {{50257}, {50257, 1}}, logits), std::invalid_argument);  // ragged
  EXPECT_THROW(model_->decode(*state, {{51864}, {0}}, logits), std::invalid_argument);         // out of vocab
  EXPECT_THROW(model_->decode(*state, {{-1}, {0}}, logits), std::invalid_argument);
  EXPECT_THROW(model_->reorder(*state, {2}), std::invalid_argument);
  EXPECT_THROW(model_->reorder(*state, {}), std::invalid_argument);
  // The decoder has 448 positions.
  EXPECT_THROW(model_->decode(*state, {std::vector<int>(449, 13), std::vector<int>(449, 13)}, logits),
               std::invalid_argument);
  EXPECT_EQ(state->length(), 0);
  model_->decode(*state, {std::vector<int>(448, 13), std::vector<int>(448, 13)}, logits);
  EXPECT_THROW(model_->decode(*state, {{13}, {13}}, logits), std::invalid_argument);
}

TEST(WhisperModelLoad, RejectsBadOptionsAndDamagedFolders) {
  ASR_REQUIRE_MODEL(dir, "tiny.en");
  // Compute type names are read where text enters (asr::parse_compute_type); the loader takes a
  // precision, so only the thread count can be wrong here.
  EXPECT_THROW(asr::WhisperModel::load(dir, {.precision = asr::Precision::kInt8, .threads = -1}),
               std::invalid_argument);
  auto mixed = asr::WhisperModel::load(dir, {.precision = asr::parse_compute_type("int8_float16"), .threads = 1});
  EXPECT_TRUE(static_cast<asr::CpuWhisperModel&>(*mixed).int8());

  asr_test::TempDir tmp;
  EXPECT_THROW(asr::WhisperModel::load(tmp / "absent"), std::runtime_error);

  const auto original = dir / "model.bin";
  const auto size = std::filesystem::file_size(original);
  struct Case {
    const char* what;
    std::uintmax_t keep;                                // bytes kept
    std::vector<std::pair<std::size_t, char>> patches;  // byte offset -> value
  };
  const std::vector<Case> cases = {
      {"cut in half", size / 2, {}},
      {"last byte missing", size - 1, {}},
      {"header only", 20, {}},
      {"version bytes flipped", size, {{0, '\x7f'}, {3, '\x10'}}},
      {"first variable count huge", size, {{22, '\xff'}, {23, '\xff'}, {24, '\xff'}, {25, '\x7f'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = tmp / "model";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(dir / "config.json", folder / "config.json");
    std::filesystem::copy_file(original, folder / "model.bin");
    std::filesystem::resize_file(folder / "model.bin", c.keep);
    {
      std::fstream f(folder / "model.bin", std::ios::in | std::ios::out | std::ios::binary);
      for (const auto& [at, value] : c.patches) {
        f.seekp(static_cast<std::streamoff>(at));
        f.put(value);
      }
    }
    try {
      asr::WhisperModel::load(folder);
      ADD_FAILURE() << "loaded a damaged model";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find((folder / "model.bin").string()), std::string::npos) << e.what();
    }
  }

  // Broken or contradicting configuration files next to an intact model.bin.
  struct ConfigCase {
    const char* file;
    const char* text;
  };
  const std::vector<ConfigCase> configs = {
      {"config.json", "{\"suppress_ids\": [1, 2,"},
      {"config.json", "{\"lang_ids\": \"not a list\"}"},
      // numbers that do not fit an id: refused, never converted
      {"config.json", "{\"suppress_ids\": [1, 9999999999999999999999999999999999999999999999]}"},
      {"config.json", "{\"suppress_ids_begin\": [220, 2.5]}"},
      {"config.json", "{\"lang_ids\": [-3000000000]}"},
      {"config.json", "{\"alignment_heads\": [[1, 1e40]]}"},
      {"preprocessor_config.json", "{\"feature_size\": 128}"},
  };
  const auto folder = tmp / "configured";
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(original, folder / "model.bin");
  for (const auto& c : configs) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    std::filesystem::remove(folder / "config.json");
    std::filesystem::remove(folder / "preprocessor_config.json");
    std::filesystem::copy_file(dir / "config.json", folder / "config.json");
    std::ofstream(folder / c.file, std::ios::trunc) << c.text;
    try {
      asr::WhisperModel::load(folder);
      ADD_FAILURE() << "accepted a broken configuration";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
    }
  }
}

// Without int8 products that accumulate exactly (no VNNI), int8 weights run widened to float32;
// the result still follows the reference's greedy reading.
TEST(WhisperModelLoad, Int8FallbackWithoutVnniStaysAccurate) {
  ASR_REQUIRE_MODEL(dir, "tiny.en");
  auto& device = asr::CpuDevice::instance();
  device.set_int8_products_enabled(false);
  std::unique_ptr<asr::WhisperModel> model;
  try {
    model = asr::WhisperModel::load(dir, {.precision = asr::Precision::kInt8, .threads = 0});
  } catch (...) {
    device.set_int8_products_enabled(true);
    throw;
  }
  device.set_int8_products_enabled(true);
  EXPECT_FALSE(static_cast<asr::CpuWhisperModel&>(*model).native_int8());
  const auto fx = asr_test::WhisperFixture::load("tiny.en", "int8");
  const auto mel = asr_test::jfk_window_features(80);
  auto encoded = model->encode(mel.data(), asr::LogMelSpectrogram::kChunkFrames);
  auto state = model->start(*encoded, 1);
  std::vector<int> fed = fx.prompt;
  for (std::size_t step = 0; step < 6; ++step) {
    std::vector<float> logits;
    model->decode(*state, {fed}, logits);
    const int top = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    EXPECT_EQ(top, fx.greedy_tokens[step]) << "step " << step;
    fed = {fx.greedy_tokens[step]};
  }
}
