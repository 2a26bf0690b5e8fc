// TranscriptionEngine: request checks and their order, hardware resolution, the model cache,
// progress values and cancellation through the progress callback. The speech network is a
// scripted stand-in; the media files are real.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "asr/pipeline/whisper_transcriber.h"
#include "fake_whisper_model.h"
#include "kelvaro_pro/core/engine.h"

namespace {

using asr_test::FakeVocab;
using kelvaro_pro::core::ComputeType;
using kelvaro_pro::core::Device;
using kelvaro_pro::core::Engine;
using kelvaro_pro::core::TranscriptionEngine;

// The lengths matter to the tests: 11 s fits in one window and ends before the 12 s that
// four_segments claims, while 40 s needs a second window.
const std::string kJfk = std::string(VP_SHARED_DIR) + "/media/jfk.flac";                         // 11 s
const std::string kLong = std::string(VP_SOURCE_DIR) + "/tests/asr_golden/data/speech_en.flac";  // 40 s

// Token ids of the fake vocabulary. The tests see 0 come back as the text " a" and 3 as " d".
constexpr int A = 0, B = 1, C = 2, D = 3;

// Returns what was decoded after the last sot token, or the whole history when there is none. The
// scan runs backwards, so text from an earlier window placed before sot is ignored: {B, sot,
// ts(0), A} gives {ts(0), A}. Tokens that follow sot in the prompt would be counted as generated
// and would take the scripts below off track.
std::vector<int> generated(const std::vector<int>& history) {
  size_t i = history.size();
  while (i > 0 && history[i - 1] != FakeVocab::sot) --i;
  return {history.begin() + static_cast<std::ptrdiff_t>(i), history.end()};
}

// Every window says the same timed tokens: segments ending at 2, 4, 7 and 12 s of the window.
void four_segments(const std::vector<int>& history, float* logits, int) {
  static const std::vector<int> target{FakeVocab::ts(0), A, FakeVocab::ts(2), FakeVocab::ts(2), B, FakeVocab::ts(4),
                                       FakeVocab::ts(4), C, FakeVocab::ts(7), FakeVocab::ts(7), D, FakeVocab::ts(12)};
  // The script keeps no position of its own; it finds its place from the history on each call.
  // With {ts(0), A} generated, the next token is target[2], which is ts(2). After all 12 tokens,
  // or after any departure from the script, it asks for eot, so decoding ends. The size test comes
  // first because it keeps both std::equal and the index inside target.
  const auto g = generated(history);
  const bool on_track = g.size() < target.size() && std::equal(g.begin(), g.end(), target.begin());
  logits[on_track ? target[g.size()] : FakeVocab::eot] = 30.f;
}

// The percentages as they changed: the callback also hears the last one again at every window
// and decoding step.
std::vector<int> changes(const std::vector<int>& calls) {
  std::vector<int> out;
  for (const int p : calls)
    if (out.empty() || out.back() != p) out.push_back(p);
  return out;
}

// What the fake loader was asked for, in call order. The model pointers only observe: each model
// belongs to the transcriber handed to the engine, so they may be read only while that transcriber
// is alive, not after the cache has been cleared.
struct Loads {
  std::vector<TranscriptionEngine::ModelKey> keys;
  std::vector<asr_test::FakeWhisperModel*> models;
};

// Runs the engine with a scripted model and a scripted CUDA query. The engine's cache, loader and
// query are static, and the HAS_ flags are globals, so they outlive a single test; SetUp and
// TearDown keep one test from changing the result of the next.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A model left in the cache would answer a request without calling the loader, and the load
    // counts would be wrong.
    TranscriptionEngine::clear_cache();
    // The lambda reads the fixture's fields when it is called, so a test can change the device
    // count or the failure between two requests. The counter goes up before the throw, so a
    // failing query is counted too.
    TranscriptionEngine::_set_cuda_device_count_query([this] {
      ++cuda_queries;
      if (cuda_throws) throw std::runtime_error("no driver");
      return cuda_devices;
    });
    TranscriptionEngine::_set_model_loader([this](kelvaro_pro::core::Engine engine, const std::string& size,
                                                  kelvaro_pro::core::Device device,
                                                  const std::optional<kelvaro_pro::core::ComputeType>& compute) {
      // Only a cache miss gets here, so the number of keys is the number of real loads.
      loads.keys.emplace_back(engine, size, device, compute);
      auto model = std::make_unique<asr_test::FakeWhisperModel>(four_segments);
      // The raw pointer has to be taken before the move below, which leaves model null.
      loads.models.push_back(model.get());
      return std::make_shared<asr::WhisperTranscriber>(std::move(model), FakeVocab::tokenizer());
    });
  }
  void TearDown() override {
    // Null brings the built-in loader and query back. It also drops the lambdas that captured this
    // fixture, which is about to be destroyed.
    TranscriptionEngine::_set_model_loader(nullptr);
    TranscriptionEngine::_set_cuda_device_count_query(nullptr);
    TranscriptionEngine::clear_cache();
    // Some tests turn these flags off and do not restore them themselves.
    kelvaro_pro::core::HAS_FASTER_WHISPER = true;
    kelvaro_pro::core::HAS_OPENAI_WHISPER = true;
  }

  // Zero by default, so "auto" resolves to the processor and "cuda" is refused unless a test says
  // otherwise.
  int cuda_devices = 0;
  bool cuda_throws = false;
  int cuda_queries = 0;
  Loads loads;
};

// Runs f and turns the outcome into text, so one comparison checks both the kind of exception and
// its message. E also matches types derived from it; another std::exception is marked "wrong kind:
// ", and a normal return gives "no error". Something not derived from std::exception, such as
// Cancelled, passes straight through.
template <typename E>
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong kind: ") + e.what();
  }
  return "no error";
}

// Rows that break several rules at once pin the order: engine name, then installed back-end, then
// device name, then CUDA availability. The first row has an unknown engine, a bad device and no
// back-end, and must report the engine. The fourth has a missing back-end and a bad device, and
// must report the back-end. Names are matched with their case, so "Cpu" and "CUDA" are invalid.
TEST_F(EngineTest, RequestChecksInTheirOrderBeforeAnyModelLoads) {
  struct Case {
    const char* engine;
    const char* device;
    bool has_faster;
    bool has_openai;
    bool invalid_argument;  // else runtime error
    const char* message;
  };
  const std::vector<Case> cases = {
      {"Faster-Whisper", "GPU", false, false, true, "Motor de transcrição inválido: Faster-Whisper"},
      {"whisper", "cpu", true, true, true, "Motor de transcrição inválido: whisper"},
      {"", "cpu", true, true, true, "Motor de transcrição inválido: "},
      {"faster-whisper", "GPU", false, true, false, "Faster-Whisper foi selecionado, mas não está instalado."},
      {"openai-whisper", "GPU", true, false, false, "OpenAI Whisper foi selecionado, mas não está instalado."},
      {"openai-whisper", "GPU", true, true, true, "Dispositivo inválido: GPU"},
      {"faster-whisper", "GPU", true, true, true, "Dispositivo inválido: GPU"},
      {"faster-whisper", "CUDA", true, true, true, "Dispositivo inválido: CUDA"},
      {"faster-whisper", "Cpu", true, true, true, "Dispositivo inválido: Cpu"},
      {"faster-whisper", "cuda", true, true, false,
       "CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível."},
      {"openai-whisper", "cuda", true, true, false,
       "CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível."},
  };
  for (const auto& c : cases) {
    // The flags are globals that keep their value from row to row, so both are set each time.
    kelvaro_pro::core::HAS_FASTER_WHISPER = c.has_faster;
    kelvaro_pro::core::HAS_OPENAI_WHISPER = c.has_openai;
    auto call = [&] { TranscriptionEngine::transcribe(c.engine, kJfk, "tiny", c.device, "int8", "auto"); };
    // An unknown name is an invalid argument, while a known choice that cannot run here is a
    // runtime error. Neither standard type derives from the other, so the wrong one shows up as
    // "wrong kind: ".
    const std::string got =
        c.invalid_argument ? message_of<std::invalid_argument>(call) : message_of<std::runtime_error>(call);
    EXPECT_EQ(got, c.message) << c.engine << " / " << c.device;
  }
  // The loader was never called, so every one of these checks comes before loading.
  EXPECT_TRUE(loads.keys.empty());
}

// Float16 turns into float32 only for faster-whisper on the processor; openai-whisper keeps it
// there, and CUDA keeps it for both engines. The last column pins the cost: a plain "cpu" request
// never asks for CUDA devices, while "auto" and "cuda" ask exactly once.
TEST_F(EngineTest, ResolveHardware) {
  struct Case {
    const char* engine;
    const char* device;
    const char* compute;
    int cuda_devices;
    bool cuda_throws;
    const char* resolved_device;
    const char* resolved_compute;
    int queries;
  };
  const std::vector<Case> cases = {
      {"faster-whisper", "cpu", "int8", 1, false, "cpu", "int8", 0},
      {"faster-whisper", "cpu", "float16", 1, false, "cpu", "float32", 0},
      {"faster-whisper", "cpu", "float32", 0, false, "cpu", "float32", 0},
      {"faster-whisper", "auto", "float16", 0, false, "cpu", "float32", 1},
      {"faster-whisper", "auto", "float16", 2, false, "cuda", "float16", 1},
      {"faster-whisper", "auto", "int8", 1, false, "cuda", "int8", 1},
      {"faster-whisper", "auto", "int8", 1, true, "cpu", "int8", 1},  // a failing query: no CUDA
      {"faster-whisper", "cuda", "float16", 1, false, "cuda", "float16", 1},
      {"openai-whisper", "cpu", "float16", 0, false, "cpu", "float16", 0},
      {"openai-whisper", "auto", "float16", 1, false, "cuda", "float16", 1},
      {"faster-whisper", "cpu", "bogus", 0, false, "cpu", "bogus", 0},  // passed on as it is
  };
  for (const auto& c : cases) {
    // The installed query reads these fields, and the counter restarts so that each row checks
    // only its own queries.
    cuda_devices = c.cuda_devices;
    cuda_throws = c.cuda_throws;
    cuda_queries = 0;
    const auto [device, compute] = TranscriptionEngine::resolve_hardware(c.engine, c.device, c.compute);
    EXPECT_EQ(device, c.resolved_device) << c.engine << " " << c.device << " " << c.compute;
    EXPECT_EQ(compute, c.resolved_compute) << c.engine << " " << c.device << " " << c.compute;
    EXPECT_EQ(cuda_queries, c.queries) << c.engine << " " << c.device << " " << c.compute;
  }
}

// What the settings tab shows as what will run: the device and the precision the runtime
// computes in, as a transcription with those settings resolves them.
TEST_F(EngineTest, PlannedHardwareIsWhatRuns) {
  struct Case {
    Engine engine;
    Device device;
    ComputeType compute;
    int cuda_devices;
    std::optional<Device> device_out;
    ComputeType computes_in;
    int queries;
  };
  const auto fw = Engine::kFasterWhisper;
  const auto ow = Engine::kOpenAiWhisper;
  const std::vector<Case> cases = {
      {fw, Device::kCpu, ComputeType::kInt8, 0, Device::kCpu, ComputeType::kInt8, 0},
      {fw, Device::kCpu, ComputeType::kFloat16, 0, Device::kCpu, ComputeType::kFloat32, 0},
      {fw, Device::kAuto, ComputeType::kFloat16, 0, Device::kCpu, ComputeType::kFloat32, 1},
      {fw, Device::kAuto, ComputeType::kInt8Float16, 0, Device::kCpu, ComputeType::kInt8, 1},
      {fw, Device::kAuto, ComputeType::kFloat16, 1, Device::kCuda, ComputeType::kFloat16, 1},
      {fw, Device::kCuda, ComputeType::kInt8, 0, std::nullopt, ComputeType::kInt8, 1},
      {fw, Device::kCuda, ComputeType::kFloat16, 1, Device::kCuda, ComputeType::kFloat16, 1},
      // checkpoints run in float32 whatever the box says
      {ow, Device::kCpu, ComputeType::kInt8, 0, Device::kCpu, ComputeType::kFloat32, 0},
      {ow, Device::kAuto, ComputeType::kFloat16, 0, Device::kCpu, ComputeType::kFloat32, 1},
      {ow, Device::kCuda, ComputeType::kInt8, 0, std::nullopt, ComputeType::kFloat32, 1},
  };
  for (const auto& c : cases) {
    cuda_devices = c.cuda_devices;
    cuda_queries = 0;
    const auto plan = TranscriptionEngine::planned_hardware(c.engine, c.device, c.compute);
    const std::string where = std::string(kelvaro_pro::core::engine_name(c.engine)) + " " +
                              std::string(kelvaro_pro::core::device_name(c.device)) + " " +
                              std::string(kelvaro_pro::core::compute_type_name(c.compute));
    EXPECT_EQ(plan.device, c.device_out) << where;
    EXPECT_EQ(plan.computes_in, c.computes_in) << where;
    EXPECT_EQ(cuda_queries, c.queries) << where;
    // A transcription with these settings loads exactly that (faster-whisper's key carries it).
    if (c.engine == fw && plan.device) {
      TranscriptionEngine::clear_cache();
      loads.keys.clear();
      kelvaro_pro::core::TranscriptionRequest request;
      request.engine = c.engine;
      request.device = c.device;
      request.compute_type = c.compute;
      request.model = "tiny";
      TranscriptionEngine::transcribe(request, kJfk);
      ASSERT_EQ(loads.keys.size(), 1u) << where;
      EXPECT_EQ(std::get<2>(loads.keys[0]), *plan.device) << where;
      EXPECT_EQ(std::get<3>(loads.keys[0]), plan.computes_in) << where;
    }
  }
}

// One device is on offer here, yet the answer is no and the query stays uncalled. The probe
// depends on the faster-whisper flag even when the request is for openai-whisper, so "auto" falls
// back to the processor and "cuda" is refused.
TEST_F(EngineTest, WithoutTheNativeBackEndTheProbeSaysNoWithoutAsking) {
  kelvaro_pro::core::HAS_FASTER_WHISPER = false;
  cuda_devices = 1;
  EXPECT_FALSE(TranscriptionEngine::_cuda_available());
  EXPECT_EQ(TranscriptionEngine::resolve_hardware("openai-whisper", "auto", "int8").first, "cpu");
  EXPECT_EQ(
      message_of<std::runtime_error>([] { TranscriptionEngine::resolve_hardware("openai-whisper", "cuda", "int8"); }),
      "CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível.");
  EXPECT_EQ(cuda_queries, 0);
}

TEST_F(EngineTest, TheBuiltInProbeAnswersForTheRuntimeThatRunsTheModels) {
  // The runtime computes on the processor only, so a CUDA device is never "available", even on
  // a machine with graphics cards: "auto" runs on the processor (float16 becomes float32 there)
  // and "cuda" is refused instead of silently running on the processor.
  TranscriptionEngine::_set_cuda_device_count_query(nullptr);
  // False here comes from the built-in query, not from the fixture's zero devices, which the line
  // above has taken out of play.
  EXPECT_FALSE(TranscriptionEngine::_cuda_available());
  EXPECT_EQ(TranscriptionEngine::resolve_hardware("faster-whisper", "auto", "float16"),
            (std::pair<std::string, std::string>{"cpu", "float32"}));
  EXPECT_EQ(
      message_of<std::runtime_error>([] { TranscriptionEngine::resolve_hardware("faster-whisper", "cuda", "int8"); }),
      "CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível.");
}

// The cache key is built from the resolved request, not from its text. Device "auto" becomes the
// processor because the fixture reports no CUDA devices, and the language is no part of the key,
// so the first two calls share a model. Size and resolved compute type do separate models.
TEST_F(EngineTest, ModelCacheKeysAndClearing) {
  using Key = TranscriptionEngine::ModelKey;
  TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "cpu", "int8", "auto");
  TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "auto", "int8", "en");  // same key
  ASSERT_EQ(loads.keys.size(), 1u);
  EXPECT_EQ(loads.keys[0], (Key{Engine::kFasterWhisper, "tiny", Device::kCpu, ComputeType::kInt8}));

  TranscriptionEngine::transcribe("faster-whisper", kJfk, "base", "cpu", "int8", "auto");
  TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "cpu", "float16", "auto");  // -> float32
  TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "cpu", "float32", "auto");  // cached
  ASSERT_EQ(loads.keys.size(), 3u);
  EXPECT_EQ(loads.keys[1], (Key{Engine::kFasterWhisper, "base", Device::kCpu, ComputeType::kInt8}));
  EXPECT_EQ(loads.keys[2], (Key{Engine::kFasterWhisper, "tiny", Device::kCpu, ComputeType::kFloat32}));
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 3u);

  // The reference back-end's key has no compute type.
  TranscriptionEngine::_get_model(Engine::kOpenAiWhisper, "tiny", Device::kCpu);
  // The repeated lookup must hit the cache: the load count goes from 3 to 4, not to 5.
  TranscriptionEngine::_get_model(Engine::kOpenAiWhisper, "tiny", Device::kCpu);
  ASSERT_EQ(loads.keys.size(), 4u);
  EXPECT_EQ(loads.keys[3], (Key{Engine::kOpenAiWhisper, "tiny", Device::kCpu, std::nullopt}));

  TranscriptionEngine::clear_cache();
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 0u);
  // The same request as the first one loads again after clearing, which makes five loads in all.
  TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "cpu", "int8", "auto");
  EXPECT_EQ(loads.keys.size(), 5u);
}

TEST_F(EngineTest, ComputeTypesThatComputeAlikeShareOneModel) {
  // On the processor the runtime computes in float32 or int8: every name of either is one model.
  using Key = TranscriptionEngine::ModelKey;
  for (const char* compute : {"auto", "float32", "default", "float16", "bfloat16"})
    TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "cpu", compute, "auto");
  for (const char* compute : {"int8", "int8_float32", "int8_float16", "int8_bfloat16"})
    TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "auto", compute, "auto");
  // Nine requests end in two loads, in the order of the loops: float32 first, then int8.
  ASSERT_EQ(loads.keys.size(), 2u);
  EXPECT_EQ(loads.keys[0], (Key{Engine::kFasterWhisper, "tiny", Device::kCpu, ComputeType::kFloat32}));
  EXPECT_EQ(loads.keys[1], (Key{Engine::kFasterWhisper, "tiny", Device::kCpu, ComputeType::kInt8}));
  EXPECT_EQ(TranscriptionEngine::resolve_hardware("faster-whisper", "cpu", "auto"),
            (std::pair<std::string, std::string>{"cpu", "float32"}));

  // The typed request gives the same models; the reference back-end ignores its compute type,
  // whatever text it is.
  kelvaro_pro::core::TranscriptionRequest request;
  request.model = "tiny";
  request.compute_type = ComputeType::kAuto;
  TranscriptionEngine::transcribe(request, kJfk);
  TranscriptionEngine::transcribe("openai-whisper", kJfk, "tiny", "cpu", "int3", "auto");
  // Only one load was added. The typed request with kAuto resolved to the float32 model already in
  // the cache, so the third key comes from the openai-whisper call.
  ASSERT_EQ(loads.keys.size(), 3u);
  EXPECT_EQ(loads.keys[2], (Key{Engine::kOpenAiWhisper, "tiny", Device::kCpu, std::nullopt}));
}

// The loader's exception reaches the caller with its type and message unchanged, and no entry for
// the failed key stays in the cache.
TEST_F(EngineTest, AFailedLoadStoresNothing) {
  TranscriptionEngine::_set_model_loader(
      [](kelvaro_pro::core::Engine, const std::string&, kelvaro_pro::core::Device,
         const std::optional<kelvaro_pro::core::ComputeType>&) -> TranscriptionEngine::LoadedModel {
        throw std::runtime_error("model 'huge' not found");
      });
  EXPECT_EQ(message_of<std::runtime_error>(
                [] { TranscriptionEngine::transcribe("faster-whisper", kJfk, "huge", "cpu", "int8", "auto"); }),
            "model 'huge' not found");
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 0u);
}

TEST_F(EngineTest, SegmentsLanguageAndProgress) {
  std::vector<int> progress;
  const auto [segments, language] = TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny", "cpu", "int8",
                                                                    "auto", [&](int p) { progress.push_back(p); });
  EXPECT_EQ(language, "en");
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0], (kelvaro_pro::core::Segment{0.0, 2.0, " a"}));
  // The network claims speech until 12 s; the runtime keeps times inside the 11 s of audio.
  EXPECT_EQ(segments[3], (kelvaro_pro::core::Segment{7.0, 11.0, " d"}));
  // floor(end / 11.0 * 90), at most 90, after 0 while the first window is read and decoded
  EXPECT_EQ(changes(progress), (std::vector<int>{0, 16, 32, 57, 90}));
  EXPECT_GT(progress.size(), 5u);
}

// The options come after the progress callback, which may be null, and carry their values as text,
// numbers included.
TEST_F(EngineTest, ANamedLanguageOptionReplacesTheLanguageCode) {
  // An English-only model answers "en" whatever is asked; an unknown code for it is no error.
  const auto [segments, language] = TranscriptionEngine::transcribe(
      "faster-whisper", kJfk, "tiny", "cpu", "int8", "auto", nullptr, {{"language", "pt"}, {"beam_size", "1"}});
  EXPECT_EQ(language, "en");
  EXPECT_EQ(segments.size(), 4u);
}

TEST_F(EngineTest, AnUnknownComputeTypeIsTheRuntimesError) {
  TranscriptionEngine::_set_model_loader(nullptr);  // the built-in loader
  // The unknown name passes through hardware resolution unchanged, so it is the runtime behind the
  // built-in loader that rejects it.
  const auto msg = message_of<std::runtime_error>(
      [] { TranscriptionEngine::transcribe("faster-whisper", kJfk, "tiny.en", "cpu", "int3", "auto"); });
  // Finding the text at position 0 is a starts-with test; whatever the runtime adds after it may
  // vary.
  EXPECT_EQ(msg.rfind("unsupported compute type 'int3'", 0), 0u) << msg;
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 0u);
}

// Faint pink noise, with the language given: base (int8) hears " ." window after window, and
// one of them past the end of the audio. None of that is a segment.
TEST_F(EngineTest, NoiseGivesNoSegmentWithoutALetterOrDigit) {
  const std::string noise = std::string(VP_SOURCE_DIR) + "/tests/asr_golden/data/pink_noise_faint_45s.flac";
  ASSERT_TRUE(std::filesystem::exists(noise));
  TranscriptionEngine::_set_model_loader(nullptr);  // the built-in loader, real weights
  std::vector<kelvaro_pro::core::Segment> segments;
  // This test needs real weights, so it is skipped where they cannot be loaded.
  try {
    segments = TranscriptionEngine::transcribe("faster-whisper", noise, "base", "cpu", "int8", "en").first;
  } catch (const std::exception& e) {
    GTEST_SKIP() << "model base is not installed: " << e.what();
  }
  // An empty result passes as well; the checks apply only to segments that were handed on.
  for (const auto& s : segments) {
    // A byte of 0x80 or above belongs to a non-ASCII UTF-8 character and counts as a letter here,
    // because isalnum looks at one byte at a time. The text " ." has neither kind. The cast is
    // needed since isalnum is undefined for negative char values.
    const bool word = std::any_of(s.text.begin(), s.text.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80) != 0;
    });
    EXPECT_TRUE(word) << "[" << s.start << " - " << s.end << "]" << s.text;
    // The file is 45 s long: a segment may end exactly there, but it has to start earlier.
    EXPECT_LT(s.start, 45.0) << s.text;
    EXPECT_LE(s.end, 45.0) << s.text;
  }
}

// Deliberately outside the std::exception family, so a handler for std::exception cannot catch it
// on its way through the engine.
struct Cancelled {};

// 50 segments of 0.2 s in every window, the last one left open (so the next window starts
// where this one ends).
void fifty_segments(const std::vector<int>& history, float* logits, int) {
  // Each segment takes three tokens, start, text and end, and starts are 0.4 s apart: i = 0 gives
  // 0.0 to 0.2, i = 1 gives 0.4 to 0.6, and i = 49 gives 19.6 to 19.8.
  std::vector<int> target;
  for (int i = 0; i < 50; ++i) {
    target.push_back(FakeVocab::ts(0.4 * i));
    target.push_back(A);
    target.push_back(FakeVocab::ts(0.4 * i + 0.2));
  }
  target.pop_back();
  target.push_back(FakeVocab::ts(19.8));
  // The position is found as in four_segments, by matching the history against the script.
  const auto g = generated(history);
  const bool on_track = g.size() < target.size() && std::equal(g.begin(), g.end(), target.begin());
  logits[on_track ? target[g.size()] : FakeVocab::eot] = 30.f;
}

TEST_F(EngineTest, OpenAiWhisperHandsOnSegmentsAfterTheWholeFile) {
  std::vector<int> progress;
  const auto [segments, language] = TranscriptionEngine::transcribe("openai-whisper", kJfk, "tiny", "cpu", "float16",
                                                                    "auto", [&](int p) { progress.push_back(p); });
  EXPECT_EQ(language, "en");
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0], (kelvaro_pro::core::Segment{0.0, 2.0, " a"}));
  // The reference runtime passes the model's times on as they are, past the 11 s of audio too.
  EXPECT_EQ(segments[3], (kelvaro_pro::core::Segment{7.0, 12.0, " d"}));
  // 0 while decoding, then floor(n / 4 * 90)
  EXPECT_EQ(changes(progress), (std::vector<int>{0, 22, 45, 67, 90}));
  // No compute type in the key: another compute type reuses the model. An English-only model
  // asked for Portuguese transcribes English and, like openai-whisper, reports the code it was given.
  const auto again = TranscriptionEngine::transcribe("openai-whisper", kJfk, "tiny", "cpu", "int8", "pt");
  EXPECT_EQ(again.second, "pt");
  EXPECT_EQ(again.first.size(), 4u);
  ASSERT_EQ(loads.keys.size(), 1u);
  EXPECT_EQ(loads.keys[0], (TranscriptionEngine::ModelKey{Engine::kOpenAiWhisper, "tiny", Device::kCpu, std::nullopt}));
}

TEST_F(EngineTest, OpenAiWhisperProgressOfAHundredSegments) {
  TranscriptionEngine::_set_model_loader([this](kelvaro_pro::core::Engine engine, const std::string& size,
                                                kelvaro_pro::core::Device device,
                                                const std::optional<kelvaro_pro::core::ComputeType>& compute) {
    loads.keys.emplace_back(engine, size, device, compute);
    auto model = std::make_unique<asr_test::FakeWhisperModel>(fifty_segments);
    loads.models.push_back(model.get());
    return std::make_shared<asr::WhisperTranscriber>(std::move(model), FakeVocab::tokenizer());
  });
  std::vector<int> progress;
  const auto [segments, language] = TranscriptionEngine::transcribe("openai-whisper", kLong, "tiny", "cpu", "int8",
                                                                    "auto", [&](int p) { progress.push_back(p); });
  ASSERT_EQ(segments.size(), 100u);  // two windows of the 40 s file
  // 0 at every window and step of the decoding, then one call per segment.
  ASSERT_GT(progress.size(), 100u);
  const std::vector<int> decoding(progress.begin(), progress.end() - 100);
  EXPECT_EQ(changes(decoding), std::vector<int>{0});
  const std::vector<int> after(progress.end() - 100, progress.end());
  EXPECT_EQ(after[69], 62);  // trunc(70 / 100 * 90) in double precision
  EXPECT_EQ(after[99], 90);
  EXPECT_EQ(after[0], 0);
}

// The whole file is decoded before segments are handed on, but a stop is heard while it is
// decoded: at the first reading of the recording (before any window), halfway, or at the last
// decoding step.
TEST_F(EngineTest, OpenAiWhisperCallbackStopsTheDecodingOfTheWholeFile) {
  int decoding_calls = 0;  // the calls before the first segment's percentage
  bool decoded = false;
  TranscriptionEngine::transcribe("openai-whisper", kLong, "tiny", "cpu", "int8", "auto", [&](int p) {
    decoded = decoded || p > 0;
    if (!decoded) ++decoding_calls;
  });
  ASSERT_EQ(loads.models.size(), 1u);
  const int windows = loads.models[0]->windows_encoded;
  ASSERT_GE(windows, 2);
  ASSERT_GT(decoding_calls, 2 * windows);
  for (const int stop_at : {1, decoding_calls / 2, decoding_calls}) {
    SCOPED_TRACE(stop_at);
    TranscriptionEngine::clear_cache();
    loads = {};
    int calls = 0;
    int segments_heard = 0;
    EXPECT_THROW(TranscriptionEngine::transcribe("openai-whisper", kLong, "tiny", "cpu", "int8", "auto",
                                                 [&](int p) {
                                                   if (p > 0) ++segments_heard;
                                                   if (++calls == stop_at) throw Cancelled{};
                                                 }),
                 Cancelled);
    EXPECT_EQ(calls, stop_at);
    EXPECT_EQ(segments_heard, 0);
    ASSERT_EQ(loads.models.size(), 1u);
    if (stop_at == 1) EXPECT_EQ(loads.models[0]->windows_encoded, 0);
    if (stop_at == decoding_calls / 2) EXPECT_LT(loads.models[0]->windows_encoded, windows);
  }
}

TEST_F(EngineTest, OpenAiWhisperModelMissingOfflineNamesTheSize) {
  TranscriptionEngine::_set_model_loader(nullptr);  // the built-in loader
  // A missing size is downloaded; offline, the error names the size and the offline switch.
  ::setenv("HF_HUB_OFFLINE", "1", 1);
  // message_of catches the error and returns its text, so the environment variable is removed
  // again before the checks and later tests do not run offline.
  const auto msg = message_of<std::runtime_error>(
      [] { TranscriptionEngine::transcribe("openai-whisper", kJfk, "medium.en", "cpu", "int8", "auto"); });
  ::unsetenv("HF_HUB_OFFLINE");
  // The quotes are part of the search, so the size has to appear as a complete quoted name.
  EXPECT_NE(msg.find("\"medium.en\""), std::string::npos) << msg;
  EXPECT_NE(msg.find("HF_HUB_OFFLINE"), std::string::npos) << msg;
  EXPECT_EQ(TranscriptionEngine::_cache_size(), 0u);
}

TEST_F(EngineTest, ACallbackThatThrowsStopsDecodingWithItsOwnException) {
  ASSERT_TRUE(std::filesystem::exists(kLong));
  int calls = 0;
  EXPECT_THROW(TranscriptionEngine::transcribe("faster-whisper", kLong, "tiny", "cpu", "int8", "auto",
                                               [&](int) {
                                                 ++calls;
                                                 throw Cancelled{};
                                               }),
               Cancelled);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(loads.models.size(), 1u);
  // Stopped while the recording was first read, before any window was encoded.
  EXPECT_EQ(loads.models[0]->windows_encoded, 0);
  // Without the callback the same file decodes both windows.
  TranscriptionEngine::transcribe("faster-whisper", kLong, "tiny", "cpu", "int8", "auto");
  EXPECT_EQ(loads.models[0]->windows_encoded, 2);
}

}  // namespace
