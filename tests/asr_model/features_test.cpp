// Log-mel features against the reference front end, and the decoded jfk.flac samples.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "asr/audio/audio_decoder.h"
#include "asr/features/log_mel_spectrogram.h"
#include "asr/features/log_mel_stream.h"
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

namespace {

// Hands out the signal a few samples at a time (sizes cycling through `steps`), so that every
// way a read can end relative to a frame's window is met.
class TricklingSource : public asr::SampleSource {
 public:
  TricklingSource(std::shared_ptr<const std::vector<float>> samples, std::vector<std::size_t> steps)
      : samples_(std::move(samples)), steps_(std::move(steps)) {}
  std::size_t read(std::vector<float>& out, std::size_t) override {
    return samples_.read(out, steps_[turn_++ % steps_.size()]);
  }

 private:
  asr::MemorySampleSource samples_;
  std::vector<std::size_t> steps_;
  std::size_t turn_ = 0;
};

}  // namespace

// Window by window, the stream gives exactly the features of the whole signal: for short and
// long signals, both paddings, reads of any size, windows that overlap and a reader that goes
// back to the start.
TEST(LogMelStream, GivesTheWholeSignalsFeaturesWindowByWindow) {
  asr::LogMelSpectrogram mel(80);
  struct Case {
    int samples, padding;
    std::vector<std::size_t> steps;
  };
  const std::vector<Case> cases = {
      {0, 160, {1000}},
      {150, 160, {7}},
      {201, 0, {1}},
      {401, 160, {401}},
      {403, 160, {3, 200}},
      {16000, 160, {480000}},
      {16000, 480000, {999}},
      {1000003, 160, {65537, 13, 400}},
      {1000003, 480000, {480000}},
      {962000, 160, {160, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + "+" + std::to_string(c.padding));
    auto signal = std::make_shared<const std::vector<float>>(synthetic_signal(c.samples));
    int frames = 0;
    const auto expected = mel.compute(*signal, c.padding, frames);
    int opened = 0;
    std::unique_ptr<asr::LogMelStream> made;
    ASSERT_NO_THROW(made = std::make_unique<asr::LogMelStream>(
                        mel,
                        [&]() -> std::unique_ptr<asr::SampleSource> {
                          ++opened;
                          return std::make_unique<TricklingSource>(signal, c.steps);
                        },
                        c.padding, "sinal"));
    asr::LogMelStream& stream = *made;
    ASSERT_EQ(stream.n_frames(), frames);
    EXPECT_EQ(stream.audio_samples(), c.samples);

    // The decoding loop's reads: 3000-frame windows whose starts move forward by less than a
    // window, then once more from the start.
    const int window = asr::LogMelSpectrogram::kChunkFrames;
    std::vector<int> starts;
    for (int s = 0; s < frames; s += 2300) starts.push_back(s);
    starts.push_back(0);
    for (const int start : starts) {
      const int count = std::min(window, frames - start);
      std::vector<float> got(static_cast<std::size_t>(80) * window, 7.f);
      ASSERT_NO_THROW(stream.read_frames(start, count, got.data(), static_cast<std::size_t>(window))) << start;
      for (int m = 0; m < 80; ++m)
        for (int f = 0; f < count; ++f)
          ASSERT_EQ(got[static_cast<std::size_t>(m) * window + f],
                    expected[static_cast<std::size_t>(m) * frames + start + f])
              << "mel " << m << " frame " << start + f;
    }
    // One reading for the length, one for the windows, one more to go back to the start
    // (unless the start was still held).
    EXPECT_LE(opened, 3);
    std::vector<float> out(80);
    EXPECT_THROW(stream.read_frames(frames, 1, out.data(), 1), std::out_of_range);
  }
}

// A recording that changes between the readings is reported, not read as something else.
TEST(LogMelStream, ARecordingThatChangesIsAnError) {
  asr::LogMelSpectrogram mel(80);
  for (const int second_length : {48000, 96000}) {
    int opened = 0;
    asr::LogMelStream stream(
        mel,
        [&]() -> std::unique_ptr<asr::SampleSource> {
          const int n = opened++ == 0 ? 64000 : second_length;
          return std::make_unique<asr::MemorySampleSource>(
              std::make_shared<const std::vector<float>>(synthetic_signal(n)));
        },
        160, "gravacao.wav");
    std::vector<float> out(static_cast<std::size_t>(80) * 3000);
    try {
      stream.read_frames(0, std::min(3000, stream.n_frames()), out.data(), 3000);
      stream.read_frames(3000, stream.n_frames() - 3000, out.data(), 3000);
      ADD_FAILURE() << "read a changed recording";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "A gravação mudou durante a transcrição: gravacao.wav");
    }
  }
}
