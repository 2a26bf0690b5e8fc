// Log-mel features against the reference front end, and the decoded jfk.flac samples.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "asr/audio/audio_decoder.h"
#include "asr/features/log_mel_spectrogram.h"
#include "test_support.h"

namespace {

// Mirrors synthetic_signal() of tools/make_fixtures.py.
std::vector<float> synthetic_signal(int n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  std::uint64_t state = 12345;
  for (int i = 0; i < n; ++i) {
    state = (state * 1103515245u + 12345u) % (std::uint64_t{1} << 31);
    const double noise = static_cast<double>(state) / double(std::uint64_t{1} << 31) * 2.0 - 1.0;
    const double t = i;
    const double v = 0.3 * std::sin(2 * M_PI * 440.0 * t / 16000.0) +
                     0.2 * std::sin(2 * M_PI * (100.0 + 3000.0 * t / n) * t / 16000.0) + 0.05 * noise;
    x[static_cast<std::size_t>(i)] = static_cast<float>(v);
  }
  return x;
}

nlohmann::json read_json(const std::string& name) {
  std::ifstream in(asr_test::fixture(name));
  return nlohmann::json::parse(in);
}

}  // namespace

TEST(LogMelSpectrogram, MatchesTheReferenceFeatures) {
  const auto desc = read_json("mel_synthetic.json");
  const auto signal = synthetic_signal(desc.at("signal_samples").get<int>());
  for (int n_mels : {80, 128}) {
    SCOPED_TRACE(n_mels);
    const auto expected = asr_test::read_floats(asr_test::fixture("mel_synthetic_" + std::to_string(n_mels) + ".f32"));
    asr::LogMelSpectrogram mel(n_mels);
    EXPECT_EQ(mel.n_mels(), n_mels);
    int frames = 0;
    const auto got = mel.compute(signal, desc.at("padding").get<int>(), frames);
    ASSERT_EQ(frames, desc.at("frames_" + std::to_string(n_mels)).get<int>());
    ASSERT_EQ(got.size(), expected.size());
    double max_diff = 0;
    for (std::size_t i = 0; i < got.size(); ++i) max_diff = std::max(max_diff, double(std::abs(got[i] - expected[i])));
    EXPECT_LT(max_diff, 1e-4);
  }
}

TEST(LogMelSpectrogram, FrameCountsAndEdgeCases) {
  asr::LogMelSpectrogram mel(80);
  struct Case {
    int samples, padding, frames;
  };
  // frames = (samples + padding) / hop; signals shorter than the window still work.
  for (const Case& c : std::vector<Case>{
           {0, 0, 0}, {1, 0, 0}, {100, 160, 1}, {16000, 160, 101}, {16000, 480000, 3100}, {161, 0, 1}, {5, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.samples) + "+" + std::to_string(c.padding));
    std::vector<float> audio(static_cast<std::size_t>(c.samples), 0.25f);
    int frames = -1;
    const auto out = mel.compute(audio, c.padding, frames);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(80 * c.frames));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
  }
  // Silence: everything sits at the floor, (log10(1e-10) + 4) / 4.
  int frames = 0;
  const auto silent = mel.compute(std::vector<float>(3200, 0.0f), 0, frames);
  for (float v : silent) ASSERT_FLOAT_EQ(v, -1.5f);
  EXPECT_THROW(asr::LogMelSpectrogram(64), std::invalid_argument);
  EXPECT_THROW(mel.compute({}, -1, frames), std::invalid_argument);
}

TEST(LogMelSpectrogram, ConcurrentUseGivesIdenticalResults) {
  const auto signal = synthetic_signal(48000);
  asr::LogMelSpectrogram shared(80);
  int frames = 0;
  const auto expected = shared.compute(signal, 160, frames);
  std::vector<std::vector<float>> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      int f = 0;
      if (i % 2 == 0) {
        results[static_cast<std::size_t>(i)] = shared.compute(signal, 160, f);
      } else {
        asr::LogMelSpectrogram own(80);  // plans created while others run
        results[static_cast<std::size_t>(i)] = own.compute(signal, 160, f);
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

// The decoder reproduces the reference front end's samples (s16 mono 16 kHz, / 32768).
TEST(AudioDecoder, MatchesTheReferenceSamplesOfJfk) {
  const auto ref = read_json("audio_jfk.json");
  const auto audio = asr::decode_audio(asr_test::shared_media("jfk.flac"));
  ASSERT_EQ(audio.size(), ref.at("samples").get<std::size_t>());
  double sum = 0, sq = 0;
  for (float x : audio) {
    sum += x;
    sq += double(x) * x;
  }
  EXPECT_NEAR(sum, ref.at("sum").get<double>(), 1e-3);
  EXPECT_NEAR(sq, ref.at("sum_squares").get<double>(), 1e-3);
  const auto start = ref.at("slice_start").get<std::size_t>();
  const auto slice = ref.at("slice").get<std::vector<double>>();
  for (std::size_t i = 0; i < slice.size(); ++i)
    EXPECT_NEAR(audio[start + i], slice[i], 1.5 / 32768) << "sample " << start + i;
}
