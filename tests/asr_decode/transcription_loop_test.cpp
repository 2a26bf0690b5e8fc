// The transcription loop over a scripted network: windows and seek, segment times, prompts
// built from the previous text, no-speech skipping, temperature fallback, lazy decoding.

#include <gtest/gtest.h>

#include <cmath>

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
      if (g.empty())
        logits[FakeVocab::no_speech] = 12.f;
      else
        logits[FakeVocab::eot] = 5.f;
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

// A steady 440 Hz tone: a signal the loop decodes (the scripted network ignores what it hears).
std::vector<float> seconds_of_audio(double s, float amplitude = 0.1f) {
  std::vector<float> a(static_cast<size_t>(s * 16000));
  for (size_t i = 0; i < a.size(); ++i)
    a[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
  return a;
}

std::vector<float> digital_silence(double s) { return std::vector<float>(static_cast<size_t>(s * 16000), 0.f); }

TEST(TranscriptionLoop, WindowsSeekAndSegmentTimes) {
  const int ts = FakeVocab::ts_begin;
  const std::vector<int> w0{ts, A, FakeVocab::ts(2.0), FakeVocab::ts(2.0), B, FakeVocab::ts(4.0), FakeVocab::ts(5.0),
                            C};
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

  struct Expected {
    int id, seek;
    double start, end;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {1, 0, 0.0, 2.0, " a"},    // first pair
      {2, 0, 2.0, 4.0, " b"},    // second pair; " c" after 5.0 s is unfinished: decoded again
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
  EXPECT_EQ(model->prompts[2],
            (std::vector<int>{FakeVocab::sot_prev, w0[0], w0[1], w0[2], w0[3], w0[4], w0[5], w1[0], w1[1], w1[2]}));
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

// A network that invents " a" in every window, whatever it hears.
asr_test::LogitsScript always_says_a() {
  return [](const std::vector<int>& history, float* logits, int) {
    const auto g = generated(history);
    static const std::vector<int> says{FakeVocab::ts_begin, A, FakeVocab::ts(1.0)};
    logits[g.size() < says.size() ? says[g.size()] : FakeVocab::eot] = 30.f;
  };
}

TEST(TranscriptionLoop, WindowsWithoutAudibleSignalAreNotDecoded) {
  struct Case {
    const char* name;
    std::vector<float> audio;
    int windows_decoded;
  };
  std::vector<float> tone_then_silence = seconds_of_audio(10.0);
  tone_then_silence.resize(static_cast<size_t>(65 * 16000), 0.f);
  std::vector<float> dither(static_cast<size_t>(40 * 16000));
  for (size_t i = 0; i < dither.size(); ++i) dither[i] = float(int(i * 7919 % 3) - 1) / 32768.f;  // +-1 LSB
  const std::vector<Case> cases = {
      {"digital silence", digital_silence(65.0), 0},
      {"16-bit dither", dither, 0},
      {"tone, then silence", tone_then_silence, 1},  // windows from 30 s on hold nothing
      {"quiet tone (-60 dBFS)", seconds_of_audio(40.0, 0.001f), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWhisperModel* model = nullptr;
    auto tr = transcriber(always_says_a(), model);
    const auto segs = tr->transcribe(c.audio).all();
    EXPECT_EQ(model->windows_encoded, c.windows_decoded);
    EXPECT_EQ(segs.size(), static_cast<size_t>(c.windows_decoded));
  }
  // Switched off, every window is decoded, as the reference runtime does.
  FakeWhisperModel* model = nullptr;
  auto tr = transcriber(always_says_a(), model);
  asr::TranscribeOptions opts;
  opts.silence_log_mel_threshold.reset();
  EXPECT_EQ(tr->transcribe(digital_silence(65.0), opts).all().size(), 3u);
  EXPECT_EQ(model->windows_encoded, 3);
}

// The window encoded to detect the language is not encoded again when the first window decoded
// has the same input (a recording longer than a window); otherwise it is.
TEST(TranscriptionLoop, TheLanguageWindowIsEncodedOnce) {
  struct Case {
    double seconds;
    int windows_encoded;  // detection included
  };
  for (const Case& c : std::vector<Case>{{40.0, 2}, {10.0, 2}}) {
    SCOPED_TRACE(c.seconds);
    auto m = std::make_unique<FakeWhisperModel>(always_says_a());
    m->multilingual = true;
    m->mutable_config().lang_ids = {FakeVocab::en};
    FakeWhisperModel* model = m.get();
    auto tr = std::make_shared<asr::WhisperTranscriber>(std::move(m), FakeVocab::tokenizer());
    auto gen = tr->transcribe(seconds_of_audio(c.seconds));
    EXPECT_EQ(gen.info().language, "en");
    EXPECT_EQ(gen.all().size(), c.seconds > 30 ? 2u : 1u);
    EXPECT_EQ(model->windows_encoded, c.windows_encoded);
  }
}

TEST(TranscriptionLoop, SegmentsWithoutALetterOrDigitAreNotReturned) {
  // Token J is " ." or " ♪" here (in the vocabulary's byte-level spelling). The first window: J then " a", with the
  // no-speech token ahead of everything at the first step (probability ~0.73) or not, yet a confident text (not
  // skipped); the second window says J alone.
  constexpr int J = 9;
  const std::vector<int> w0{FakeVocab::ts(0.0), J, FakeVocab::ts(1.0), FakeVocab::ts(1.0), A, FakeVocab::ts(2.0)};
  const std::vector<int> w1{FakeVocab::ts_begin, J, FakeVocab::ts(1.0)};
  auto script = [&](bool no_speech) {
    return [=](const std::vector<int>& history, float* logits, int window) {
      const auto g = generated(history);
      const auto& target = window == 0 ? w0 : w1;
      if (g.empty() && (no_speech || window == 1)) logits[FakeVocab::no_speech] = 30.f;
      const bool on_track = g.size() < target.size() && std::equal(g.begin(), g.end(), target.begin());
      logits[on_track ? target[g.size()] : FakeVocab::eot] = g.empty() ? 29.f : 30.f;
    };
  };
  struct Case {
    const char* symbol;
    bool no_speech_in_first_window;
    bool drop;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"\xC4\xA0.", true, true, {" a"}},   // " ." of both windows goes, the word stays
      {"\xC4\xA0.", false, true, {" a"}},  // whatever the no-speech probability
      {"\xC4\xA0...", false, true, {" a"}},
      {"\xC4\xA0-", false, true, {" a"}},
      {"\xC4\xA0\xC3\xA2\xC4\xBB\xC2\xAA", false, true, {" \xE2\x99\xAA", " a", " \xE2\x99\xAA"}},  // a lone ♪ stays
      {"\xC4\xA0.", true, false, {" .", " a", " ."}},  // switched off: everything, as the reference returns it
  };
  for (const auto& c : cases) {
    auto tokens = FakeVocab::tokens();
    tokens[J] = c.symbol;
    FakeWhisperModel* model = nullptr;
    auto m = std::make_unique<FakeWhisperModel>(script(c.no_speech_in_first_window));
    model = m.get();
    auto tr = std::make_shared<asr::WhisperTranscriber>(std::move(m), asr::Tokenizer(tokens));
    asr::TranscribeOptions opts;
    opts.drop_symbol_only_segments = c.drop;
    const auto segs = tr->transcribe(seconds_of_audio(35.0), opts).all();
    std::vector<std::string> texts;
    for (const auto& s : segs) texts.push_back(s.text);
    EXPECT_EQ(texts, c.texts) << c.symbol << c.no_speech_in_first_window << c.drop;
    for (size_t i = 0; i < segs.size(); ++i) EXPECT_EQ(segs[i].id, static_cast<int>(i) + 1);
    // The dropped tokens still condition the next window.
    ASSERT_EQ(model->prompts.size(), 2u);
    EXPECT_EQ(model->prompts[1], (std::vector<int>{FakeVocab::sot_prev, w0[0], w0[1], w0[2], w0[3], w0[4], w0[5]}));
  }
}

// A model folder whose suppress_ids_begin covers every token: the first step has nothing left
// to choose, and the window's text does not begin with a timestamp. Times still stay within
// the audio, the end never before the start.
TEST(TranscriptionLoop, NoTimeIsNegativeWhenTheFirstStepHasNoChoice) {
  // With every logit disabled the search takes the first token, " a"; the network then goes on
  // with timed text, so the window's first segment has no opening timestamp.
  const std::vector<int> w0{A, FakeVocab::ts(1.0), FakeVocab::ts(1.0), B, FakeVocab::ts(2.0)};
  {
    FakeWhisperModel* model = nullptr;
    auto tr = transcriber(windows({w0, w0}), model);
    auto& begin = model->mutable_config().suppress_ids_begin;
    begin.clear();
    for (int id = 0; id < FakeVocab::size; ++id) begin.push_back(id);
    const auto segs = tr->transcribe(seconds_of_audio(35.0)).all();
    std::string report;
    for (const auto& s : segs)
      report += "[" + std::to_string(s.start) + ", " + std::to_string(s.end) + "]" + s.text + "\n";
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].text, " a");
    EXPECT_EQ(segs[0].start, 0.0) << "text before the first timestamp starts with its window\n" << report;
    EXPECT_EQ(segs[0].end, 1.0) << report;
    for (const auto& s : segs) {
      EXPECT_GE(s.start, 0.0) << report;
      EXPECT_GE(s.end, s.start) << report;
      EXPECT_LE(s.end, 35.0) << report;
    }
  }
}

TEST(TranscriptionLoop, TimesStayInsideTheAudio) {
  // 3 s of audio; the network claims speech until 5 s and even from 5 s to 6 s.
  const std::vector<int> w0{FakeVocab::ts(0.0), A, FakeVocab::ts(2.5), FakeVocab::ts(2.5), B, FakeVocab::ts(5.0),
                            FakeVocab::ts(5.0), C, FakeVocab::ts(6.0)};
  FakeWhisperModel* model = nullptr;
  auto tr = transcriber(windows({w0}), model);
  const auto segs = tr->transcribe(seconds_of_audio(3.0)).all();
  // The segment from 5 s to 6 s has no length left inside the audio: it is not returned.
  ASSERT_EQ(segs.size(), 2u);
  const double expected[][2] = {{0.0, 2.5}, {2.5, 3.0}};
  for (size_t i = 0; i < segs.size(); ++i) {
    EXPECT_DOUBLE_EQ(segs[i].start, expected[i][0]) << i;
    EXPECT_DOUBLE_EQ(segs[i].end, expected[i][1]) << i;
  }
  EXPECT_EQ(segs[1].text, " b");
}

}  // namespace

// A stop is heard wherever the work is: in the first reading of the recording, while language
// detection passes over silent windows, while silent windows are skipped, before every decoding
// step; its exception leaves transcribe() and the generator as it was thrown.
TEST(TranscriptionLoop, TheInterruptIsAskedThroughoutTheWork) {
  struct Stop {};
  std::vector<float> audio = digital_silence(600.0);  // 20 silent windows, then a tone
  const auto tone = seconds_of_audio(10.0);
  audio.insert(audio.end(), tone.begin(), tone.end());
  auto fresh = [](FakeWhisperModel*& model) {
    auto m = std::make_unique<FakeWhisperModel>(always_says_a());
    m->multilingual = true;
    m->mutable_config().lang_ids = {FakeVocab::en};
    model = m.get();
    return std::make_shared<asr::WhisperTranscriber>(std::move(m), FakeVocab::tokenizer());
  };

  FakeWhisperModel* model = nullptr;
  auto tr = fresh(model);
  int asks = 0;
  asr::TranscribeOptions opts;
  opts.interrupt = [&] { ++asks; };
  auto gen = tr->transcribe(audio, opts);
  const int before_decoding = asks;
  // Every 30 s read, then every window language detection looked at.
  EXPECT_GE(before_decoding, 2 * 20);
  EXPECT_FALSE(gen.all().empty());  // from the tone
  // Every skipped window, and every step of the one decoded (it says " a" between two times).
  EXPECT_GE(asks - before_decoding, 20 + 3);

  for (const int stop_at : {1, before_decoding / 2, before_decoding + 1, before_decoding + 15, asks}) {
    SCOPED_TRACE(stop_at);
    tr = fresh(model);
    int n = 0;
    opts.interrupt = [&] {
      if (++n == stop_at) throw Stop{};
    };
    EXPECT_THROW(tr->transcribe(audio, opts).all(), Stop);
    EXPECT_EQ(n, stop_at);
    if (stop_at <= before_decoding) EXPECT_EQ(model->windows_encoded, 0);
  }
}

// A network made for windows of another length cannot read one of 30 s: it is refused when it is
// put to use, naming the model, not at its first window with a count of frames.
TEST(TranscriptionLoop, ANetworkForAnotherWindowLengthIsRefusedNamingTheModel) {
  for (const int positions : {10, 1499, 3000}) {
    SCOPED_TRACE(positions);
    auto m = std::make_unique<FakeWhisperModel>(always_says_a());
    m->mutable_dims().n_audio_ctx = positions;
    m->mutable_model_dir() = "/models/odd";
    std::string message = "(accepted)";
    try {
      asr::WhisperTranscriber(std::move(m), FakeVocab::tokenizer());
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Arquivo de modelo inválido: /models/odd: o codificador tem " + std::to_string(positions) +
                           " posições por janela, o Whisper usa 1500 (30 s)");
  }
}
