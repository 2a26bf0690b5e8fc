// Our runtime against the reference runtime's golden transcriptions (same model folder, float32,
// default options, language detection), and our int8 against our float32.

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <latch>
#include <map>
#include <memory>
#include <thread>

#include "asr/models/precision.h"
#include "asr/audio/audio_decoder.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "golden_support.h"

namespace {

const std::string kModel = VP_GOLDEN_MODEL;

struct Result {
  std::string language;
  std::vector<asr::TranscribedSegment> segments;
  std::string text() const {
    std::string t;
    for (const auto& s : segments) t += s.text;
    return t;
  }
};

// Samples of each model's test. English-only tiny.en is only asked about English speech and
// the silent sample; base gets every sample.
std::vector<std::string> samples() {
  if (kModel == "tiny.en")
    return {"jfk.flac", "stereo_diarization.wav", "speech_en.flac", "silence_60s.flac", "noise_60s.flac"};
  return {"jfk.flac",         "stereo_diarization.wav", "speech_en.flac", "speech_de.flac",
          "speech_es.flac",   "speech_fr.flac",         "speech_it.flac", "speech_pt.flac",
          "multilingual.mp3", "silence_60s.flac",       "noise_60s.flac"};
}

// The samples whose int8 transcription is compared with our float32 one: those on which the
// reference's own int8 stays within the bar of its float32 (on the synthesized German, French,
// Italian and Portuguese speech base's int8 differs from its float32 by 9 % to 48 % of the words
// in the reference runtime too).
std::vector<std::string> speech_samples() {
  if (kModel == "tiny.en") return {"jfk.flac", "speech_en.flac"};
  return {"jfk.flac", "speech_en.flac", "speech_es.flac"};
}

const Result& ours(const std::string& sample, const std::string& compute) {
  static std::map<std::string, std::shared_ptr<asr::WhisperTranscriber>> models;
  static std::map<std::string, Result> results;
  const std::string key = sample + "/" + compute;
  if (const auto it = results.find(key); it != results.end()) return it->second;
  auto& model = models[compute];
  if (!model) {
    asr::ModelLoadOptions options;
    options.precision = asr::parse_compute_type(compute);
    model = asr::WhisperTranscriber::load(*golden::model_folder(kModel), options);
  }
  auto gen = model->transcribe(golden::sample_path(sample));
  Result r;
  r.language = gen.info().language;
  r.segments = gen.all();
  return results.emplace(key, std::move(r)).first->second;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!golden::model_folder(kModel)) GTEST_SKIP() << "model " << kModel << " is not installed";
  }
};

TEST_P(GoldenTest, AgreesWithTheReferenceRuntime) {
  const std::string sample = GetParam();
  const auto ref = golden::reference(kModel, "float32").at("files").at(sample);
  const auto& got = ours(sample, "float32");

  EXPECT_EQ(got.language, ref.at("language").get<std::string>());

  std::vector<std::string> ref_texts;
  std::string ref_text;
  bool ref_sampled = false;  // the reference fell back to random sampling somewhere
  for (const auto& s : ref.at("segments")) {
    ref_texts.push_back(s.at("text").get<std::string>());
    ref_text += ref_texts.back();
    ref_sampled = ref_sampled || s.at("temperature").get<double>() > 0;
  }
  std::string report;
  for (const auto& s : got.segments)
    report += "  [" + std::to_string(s.start) + " - " + std::to_string(s.end) + "] t=" + std::to_string(s.temperature) +
              s.text + "\n";
  SCOPED_TRACE("ours:\n" + report);

  if (sample == "jfk.flac") {
    // Same text and the same times, segment by segment.
    ASSERT_EQ(got.segments.size(), ref_texts.size());
    size_t i = 0;
    for (const auto& s : ref.at("segments")) {
      EXPECT_EQ(got.segments[i].text, s.at("text").get<std::string>());
      EXPECT_DOUBLE_EQ(got.segments[i].start, s.at("start").get<double>());
      EXPECT_DOUBLE_EQ(got.segments[i].end, s.at("end").get<double>());
      ++i;
    }
    return;
  }

  if (sample.rfind("silence", 0) == 0 || sample.rfind("noise", 0) == 0) {
    // Nothing is said: no invented speech, even where the model itself makes some up (tiny.en
    // says " You" on digital silence and " ." over and over on white noise, in the reference
    // runtime too). At most one short segment.
    EXPECT_LE(got.segments.size(), 1u);
    for (const auto& s : got.segments) EXPECT_LE(s.end - s.start, 2.0) << s.text;
    return;
  }

  // No invented speech beyond the reference's.
  EXPECT_LE(got.segments.size(), std::max<size_t>(ref_texts.size(), 1));
  if (ref_texts.empty()) return;

  // The same text on at least 90 % of the segments decoded without sampling, and a word error
  // rate of at most 2 % when the reference never sampled (random draws cannot be reproduced).
  size_t considered = 0, same = 0;
  for (const auto& s : ref.at("segments")) {
    if (s.at("temperature").get<double>() > 0) continue;
    ++considered;
    const auto text = s.at("text").get<std::string>();
    for (const auto& g : got.segments)
      if (g.text == text) {
        ++same;
        break;
      }
  }
  const double wer = golden::word_error_rate(ref_text, got.text());
  std::printf("%s %s: same text on %zu of %zu segments decoded without sampling; WER %.4f%s\n", kModel.c_str(),
              sample.c_str(), same, considered, wer, ref_sampled ? " (the reference sampled)" : "");
  if (considered > 0) EXPECT_GE(double(same), 0.9 * double(considered)) << same << " of " << considered;
  if (!ref_sampled) EXPECT_LE(wer, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Samples, GoldenTest, ::testing::ValuesIn(samples()), [](const auto& info) {
  std::string n = info.param;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// Word error rate of our int8 transcripts against our float32 ones, over all the speech
// samples together (edits summed over samples / words summed over samples). Each sample's
// figure is printed too.
TEST(Int8Test, StaysCloseToFloat32) {
  double edits = 0;
  double words = 0;
  for (const std::string& sample : speech_samples()) {
    const auto& f32 = ours(sample, "float32");
    const auto& i8 = ours(sample, "int8");
    EXPECT_EQ(i8.language, f32.language) << sample;
    const double wer = golden::word_error_rate(f32.text(), i8.text());
    const double n = static_cast<double>(golden::words(f32.text()).size());
    edits += wer * n;
    words += n;
    std::printf("%s %s: int8 against float32 WER %.4f\n", kModel.c_str(), sample.c_str(), wer);
    EXPECT_LE(wer, 0.10) << sample << "\nfloat32:" << f32.text() << "\nint8:" << i8.text();
  }
  ASSERT_GT(words, 0);
  const double wer = edits / words;
  std::printf("%s: int8 against float32 WER over all speech samples %.4f\n", kModel.c_str(), wer);
  EXPECT_LE(wer, 0.05);
}

// One loaded model handed to two threads at once (as the program's model cache does): each
// thread transcribes both speech samples, in opposite orders, and gets exactly what the same
// model gave when run alone. Shared scratch memory would mix the two runs' activations.
TEST(SharedModel, TwoThreadsAtOnceGetTheSequentialResults) {
  if (!golden::model_folder(kModel)) GTEST_SKIP() << "model " << kModel << " is not installed";
  const std::vector<std::string> order = speech_samples();
  const std::vector<std::string> reversed(order.rbegin(), order.rend());
  for (const std::string compute : {"float32", "int8"}) {
    asr::ModelLoadOptions options;
    options.precision = asr::parse_compute_type(compute);
    options.threads = 1;  // both threads' products at once on the two cores
    const auto shared = asr::WhisperTranscriber::load(*golden::model_folder(kModel), options);
    auto transcribe = [&](const std::string& sample) {
      auto gen = shared->transcribe(golden::sample_path(sample));
      Result r;
      r.language = gen.info().language;
      r.segments = gen.all();
      return r;
    };
    std::map<std::string, Result> alone_results;
    for (const std::string& sample : order) alone_results[sample] = transcribe(sample);
    std::vector<std::map<std::string, Result>> got(2);
    std::vector<std::exception_ptr> errors(2);
    std::latch ready(2);
    auto run = [&](int thread, const std::vector<std::string>& samples) {
      try {
        ready.arrive_and_wait();
        for (const std::string& sample : samples) got[static_cast<std::size_t>(thread)][sample] = transcribe(sample);
      } catch (...) {
        errors[static_cast<std::size_t>(thread)] = std::current_exception();
      }
    };
    std::thread first(run, 0, order);
    std::thread second(run, 1, reversed);
    first.join();
    second.join();
    for (int t = 0; t < 2; ++t) {
      if (errors[static_cast<std::size_t>(t)]) std::rethrow_exception(errors[static_cast<std::size_t>(t)]);
      for (const std::string& sample : order) {
        const Result& alone = alone_results.at(sample);
        const Result& together = got[static_cast<std::size_t>(t)].at(sample);
        EXPECT_EQ(together.language, alone.language) << compute << " " << sample;
        ASSERT_EQ(together.segments.size(), alone.segments.size()) << compute << " " << sample;
        for (std::size_t i = 0; i < alone.segments.size(); ++i) {
          EXPECT_EQ(together.segments[i].text, alone.segments[i].text) << compute << " " << sample;
          EXPECT_EQ(together.segments[i].start, alone.segments[i].start) << compute << " " << sample;
          EXPECT_EQ(together.segments[i].end, alone.segments[i].end) << compute << " " << sample;
          EXPECT_EQ(together.segments[i].avg_logprob, alone.segments[i].avg_logprob) << compute << " " << sample;
        }
      }
    }
  }
}

TEST(GoldenLanguages, TheReferenceKnowsTheSpokenLanguages) {
  // The fixtures themselves: the reference's base model names the right language for every
  // synthesized sample; our runtime is held to the reference's answer above.
  if (kModel != "base") GTEST_SKIP() << "English-only model";
  const auto files = golden::reference(kModel, "float32").at("files");
  const std::map<std::string, std::string> expected = {
      {"jfk.flac", "en"},       {"speech_en.flac", "en"}, {"speech_de.flac", "de"}, {"speech_es.flac", "es"},
      {"speech_fr.flac", "fr"}, {"speech_it.flac", "it"}, {"speech_pt.flac", "pt"}};
  for (const auto& [file, code] : expected) EXPECT_EQ(files.at(file).at("language"), code) << file;
}

}  // namespace

namespace {

TEST(SilenceBeforeSpeech, TheLanguageIsTakenFromTheSpeech) {
  // 35 s of digital silence, then Spanish: the first window says nothing about the language (on
  // silence alone the model answers Welsh), so detection listens to the first one with sound.
  if (kModel != "base") GTEST_SKIP() << "English-only model";
  if (!golden::model_folder(kModel)) GTEST_SKIP() << "model " << kModel << " is not installed";
  auto audio = asr::decode_audio(golden::sample_path("speech_es.flac"), 16000);
  audio.insert(audio.begin(), static_cast<size_t>(35 * 16000), 0.f);
  auto model = asr::WhisperTranscriber::load(*golden::model_folder(kModel), {});
  auto gen = model->transcribe(audio);
  EXPECT_EQ(gen.info().language, "es");
  const auto segments = gen.all();
  ASSERT_FALSE(segments.empty());
  EXPECT_GE(segments.front().start, 30.0);  // nothing from the silent first window
  std::string text;
  for (const auto& s : segments) text += s.text;
  const auto golden = golden::reference(kModel, "float32");
  std::string ref;
  for (const auto& s : golden.at("files").at("speech_es.flac").at("segments")) ref += s.at("text").get<std::string>();
  EXPECT_LE(golden::word_error_rate(ref, text), 0.20) << text;  // windows fall elsewhere

  // Listening to the silent window instead (the reference runtime's way) names another language.
  asr::TranscribeOptions first_window;
  first_window.silence_log_mel_threshold.reset();
  EXPECT_NE(model->transcribe(audio, first_window).info().language, "es");
}

}  // namespace
