// The official model families beyond the two installed ones (large-v1/v2/v3, turbo, the distil
// models), as small model folders with each family's file layout, vocabulary and shape:
// loading, special tokens, whole transcriptions of a real recording, and folders whose files
// disagree with their weights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "asr/models/precision.h"
#include "asr/decoding/whisper_generator.h"
#include "asr/features/log_mel_spectrogram.h"
#include "asr/models/whisper_model.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "asr/tokenizer/tokenizer.h"
#include "synthetic_whisper_folder.h"
#include "test_support.h"
#include "whisper_family.h"
#include "whisper_fixture.h"

namespace {

using asr_test::WhisperFamily;

// What a runtime has to get right for each family, from the converter's vocabulary layout:
// the ids are literal so that a wrong layout shows.
struct Expected {
  int vocab;
  int eot, sot, en, pt, yue;  // yue: -1 where the vocabulary has no Cantonese token
  int translate, transcribe, sot_lm, sot_prev, no_speech, no_timestamps, timestamp_begin;
  bool multilingual;
  int lang_ids;  // ids in config.json: English-only conversions list the 98 after <|en|>, as the
                 // installed tiny.en does (they are never read)
};

constexpr Expected kEnglishOnly{51864, 50256, 50257, 50258, 50266, -1,    50357, 50358,
                                50359, 50360, 50361, 50362, 50363, false, 98};
constexpr Expected kMultilingual{51865, 50257, 50258, 50259, 50267, -1,   50358, 50359,
                                 50360, 50361, 50362, 50363, 50364, true, 99};
constexpr Expected kV3{51866, 50257, 50258, 50259, 50267, 50358, 50359, 50360,
                       50361, 50362, 50363, 50364, 50365, true,  100};

struct Family {
  WhisperFamily shape;
  Expected expected;
};

// Real shapes (d_model, layers, heads): large 1280 / 32+32 / 20; turbo 1280 / 32+4 / 20;
// distil-large 1280 / 32+2 / 20; distil-medium.en 1024 / 24+2 / 16; distil-small.en 768 / 12+2 /
// 12. Here at width 64, with the decoder shallower than the encoder where the family's is, and
// head counts that differ between families (and, once, between encoder and decoder).
const std::vector<Family>& families() {
  static const std::vector<Family> table = [] {
    std::vector<Family> t;
    auto add = [&](WhisperFamily f, Expected e) { t.push_back({std::move(f), e}); };
    add({.name = "large-v1",
         .n_mels = 80,
         .languages = 99,
         .no_speech_token = "<|nocaptions|>",
         .vocabulary_txt = true,
         .preprocessor_config = false,
         .alignment_heads = {{1, 0}, {1, 3}}},
        kMultilingual);
    add({.name = "large-v2",
         .n_mels = 80,
         .languages = 99,
         .preprocessor_config = false,
         .alignment_heads = {{1, 1}, {1, 2}}},
        kMultilingual);
    add({.name = "large-v3", .n_mels = 128, .languages = 100, .alignment_heads = {{1, 0}, {1, 2}}}, kV3);
    add({.name = "large-v3-turbo",
         .n_mels = 128,
         .languages = 100,
         .encoder_layers = 4,
         .encoder_heads = 8,
         .decoder_layers = 2,
         .decoder_heads = 8,
         .alignment_heads = {{1, 4}, {1, 7}}},
        kV3);
    add({.name = "distil-large-v2",
         .n_mels = 80,
         .languages = 99,
         .encoder_layers = 3,
         .decoder_layers = 2,
         .alignment_heads = {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        kMultilingual);
    add({.name = "distil-large-v3",
         .n_mels = 128,
         .languages = 100,
         .encoder_layers = 3,
         .decoder_layers = 2,
         .alignment_heads = {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        kV3);
    add({.name = "distil-medium.en",
         .n_mels = 80,
         .english_only = true,
         .encoder_layers = 3,
         .encoder_heads = 8,
         .decoder_layers = 2,
         .decoder_heads = 8,
         .no_speech_token = "<|nocaptions|>",
         .alignment_heads = {{1, 5}}},
        kEnglishOnly);
    add({.name = "distil-small.en",
         .n_mels = 80,
         .english_only = true,
         .encoder_layers = 2,
         .encoder_heads = 2,
         .decoder_layers = 2,
         .decoder_heads = 4,
         .preprocessor_config = false,
         .alignment_heads = {{1, 3}}},
        kEnglishOnly);
    return t;
  }();
  return table;
}

const Family& family(const std::string& name) {
  for (const auto& f : families())
    if (f.shape.name == name) return f;
  throw std::invalid_argument("no family " + name);
}

// One float16 folder per family (as the official conversions store them), written once for the
// whole program into a temporary folder, or into VP_SYNTHETIC_MODELS_DIR when set (and kept
// there, for tools/family_reference.py).
const std::filesystem::path& folders_root() {
  static std::unique_ptr<asr_test::TempDir> temp;
  static const std::filesystem::path root = [] {
    std::filesystem::path r;
    if (const char* keep = std::getenv("VP_SYNTHETIC_MODELS_DIR"); keep != nullptr && *keep != '\0') {
      r = keep;
    } else {
      temp = std::make_unique<asr_test::TempDir>();
      r = temp->path();
    }
    for (const auto& f : families()) asr_test::write_synthetic_whisper(f.shape, r / f.shape.name);
    return r;
  }();
  return root;
}

std::filesystem::path folder(const std::string& name) { return folders_root() / name; }

// A writable copy of a family's folder.
std::filesystem::path copy_of(const std::string& name, const asr_test::TempDir& into) {
  const auto dir = into / name;
  std::filesystem::copy(folder(name), dir, std::filesystem::copy_options::recursive);
  return dir;
}

std::vector<float> first_logits(asr::WhisperModel& model, const std::vector<float>& window,
                                const std::vector<int>& prompt) {
  const auto encoded = model.encode(window.data(), asr::LogMelSpectrogram::kChunkFrames);
  auto state = model.start(*encoded, 1);
  std::vector<float> logits;
  model.decode(*state, {prompt}, logits);
  return logits;
}

std::vector<int> prompt_of(const Expected& e) {
  if (!e.multilingual) return {e.sot};
  return {e.sot, e.en, e.transcribe};
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

TEST(ModelFamilies, LoadWithTheFamilyShapeInBothComputeTypes) {
  std::map<int, std::vector<float>> windows;
  for (const int mels : {80, 128}) windows[mels] = asr_test::jfk_window_features(mels);
  for (const auto& [f, e] : families()) {
    SCOPED_TRACE(f.name);
    std::vector<float> reference;
    for (const std::string type : {"float32", "int8"}) {
      SCOPED_TRACE(type);
      auto model = asr::WhisperModel::load(folder(f.name), {.precision = asr::parse_compute_type(type), .threads = 0});
      const auto& d = model->dims();
      EXPECT_EQ(d.n_mels, f.n_mels);
      EXPECT_EQ(d.n_audio_ctx, 1500);
      EXPECT_EQ(d.n_audio_state, f.d_model);
      EXPECT_EQ(d.n_audio_layer, f.encoder_layers);
      EXPECT_EQ(d.n_audio_head, f.encoder_heads);
      EXPECT_EQ(d.n_text_ctx, 448);
      EXPECT_EQ(d.n_text_state, f.d_model);
      EXPECT_EQ(d.n_text_layer, f.decoder_layers);
      EXPECT_EQ(d.n_text_head, f.decoder_heads);
      EXPECT_EQ(d.n_vocab, e.vocab);
      EXPECT_EQ(model->is_multilingual(), e.multilingual);
      EXPECT_EQ(static_cast<int>(model->config().lang_ids.size()), e.lang_ids);
      EXPECT_EQ(model->config().alignment_heads, f.alignment_heads);

      // One window of a real recording at the family's mel count, then the first decoder step.
      const auto logits = first_logits(*model, windows.at(f.n_mels), prompt_of(e));
      ASSERT_EQ(logits.size(), static_cast<std::size_t>(e.vocab));
      ASSERT_TRUE(std::all_of(logits.begin(), logits.end(), [](float v) { return std::isfinite(v); }));
      if (reference.empty()) {
        reference = logits;
      } else {
        // int8 weights give the same network up to rounding.
        EXPECT_GT(correlation(reference, logits), 0.99);
      }
    }
  }
}

TEST(ModelFamilies, TokenizerFindsTheFamilySpecialTokens) {
  for (const auto& [f, e] : families()) {
    SCOPED_TRACE(f.name);
    const auto tok = asr::Tokenizer::load(folder(f.name));
    EXPECT_EQ(tok.vocab_size(), e.vocab);
    EXPECT_EQ(tok.is_multilingual(), e.multilingual);
    EXPECT_EQ(tok.eot(), e.eot);
    EXPECT_EQ(tok.sot(), e.sot);
    EXPECT_EQ(tok.translate(), e.translate);
    EXPECT_EQ(tok.transcribe(), e.transcribe);
    EXPECT_EQ(tok.sot_lm(), e.sot_lm);
    EXPECT_EQ(tok.sot_prev(), e.sot_prev);
    EXPECT_EQ(tok.no_speech(), e.no_speech);
    EXPECT_EQ(tok.no_timestamps(), e.no_timestamps);
    EXPECT_EQ(tok.timestamp_begin(), e.timestamp_begin);
    EXPECT_EQ(tok.id_to_token(e.vocab - 1), "<|30.00|>");
    EXPECT_EQ(tok.language_token("en"), std::optional<int>(e.en));
    EXPECT_EQ(tok.language_token("pt"), std::optional<int>(e.pt));
    EXPECT_EQ(tok.language_token("yue"), e.yue < 0 ? std::nullopt : std::optional<int>(e.yue));
    EXPECT_EQ(tok.language_code(e.pt), "pt");
    if (e.multilingual) {
      EXPECT_EQ(tok.sot_sequence("pt", /*translate_task=*/true), (std::vector<int>{e.sot, e.pt, e.translate}));
      EXPECT_EQ(tok.sot_sequence("en"), (std::vector<int>{e.sot, e.en, e.transcribe}));
    } else {
      EXPECT_EQ(tok.sot_sequence("en"), std::vector<int>{e.sot});
    }
  }
}

// Weights stored as float32 are the float16 values widened: the same network. Stored as int8
// they match the float16 file quantised at load.
TEST(ModelFamilies, WeightsStoredAsFloat32OrInt8LoadAsTheSameNetwork) {
  for (const std::string name : {"large-v3-turbo", "distil-small.en"}) {
    const auto& [f, e] = family(name);
    SCOPED_TRACE(name);
    const auto window = asr_test::jfk_window_features(f.n_mels);
    asr_test::TempDir tmp;
    asr_test::write_synthetic_whisper(f, tmp / "f32", asr::DataType::kFloat32);
    asr_test::write_synthetic_whisper(f, tmp / "i8", asr::DataType::kInt8);
    auto half = asr::WhisperModel::load(folder(name), {.precision = asr::Precision::kFloat32, .threads = 0});
    auto wide = asr::WhisperModel::load(tmp / "f32", {.precision = asr::Precision::kFloat32, .threads = 0});
    EXPECT_EQ(first_logits(*wide, window, prompt_of(e)), first_logits(*half, window, prompt_of(e)));

    auto quantised_at_load = asr::WhisperModel::load(folder(name), {.precision = asr::Precision::kInt8, .threads = 0});
    const auto reference = first_logits(*quantised_at_load, window, prompt_of(e));
    for (const std::string type : {"int8", "float32"}) {
      auto stored = asr::WhisperModel::load(tmp / "i8", {.precision = asr::parse_compute_type(type), .threads = 0});
      EXPECT_EQ(stored->dims().n_mels, f.n_mels);
      EXPECT_GT(correlation(first_logits(*stored, window, prompt_of(e)), reference), 0.99) << type;
    }
  }
}

// The reference runtime on the same folders (tools/family_reference.py): jfk.flac's first window,
// float32. Language detection reads the family's language tokens from the 128- or 80-band
// encoding; the first token comes from the decoder's whole stack.
TEST(ModelFamilies, AgreeWithTheReferenceRuntime) {
  struct Reference {
    std::string family;
    std::string language;  // empty for English-only models
    double probability;
    int top_token;
    double top_logit;
  };
  const std::vector<Reference> references = {
      {"distil-large-v2", "eu", 0.221855, 14699, 10.65210}, {"distil-large-v3", "eu", 0.243522, 40340, 9.24128},
      {"distil-medium.en", "", 1.000000, 12179, 8.97754},   {"distil-small.en", "", 1.000000, 20628, 9.22135},
      {"large-v1", "sn", 0.173604, 6321, 9.88901},          {"large-v2", "sn", 0.173604, 6321, 9.88901},
      {"large-v3", "sn", 0.192440, 27283, 9.14158},         {"large-v3-turbo", "mk", 0.155005, 23122, 9.00068},
  };
  std::map<int, std::vector<float>> windows;
  for (const int mels : {80, 128}) windows[mels] = asr_test::jfk_window_features(mels);
  for (const auto& r : references) {
    SCOPED_TRACE(r.family);
    const auto& [f, e] = family(r.family);
    auto transcriber =
        asr::WhisperTranscriber::load(folder(r.family), {.precision = asr::Precision::kFloat32, .threads = 0});
    auto& model = transcriber->model();
    const auto encoded = model.encode(windows.at(f.n_mels).data(), asr::LogMelSpectrogram::kChunkFrames);
    if (e.multilingual) {
      asr::WhisperGenerator generator(model, transcriber->tokenizer());
      const auto probs = generator.detect_language(*encoded);
      ASSERT_EQ(static_cast<int>(probs.size()), f.languages);
      EXPECT_EQ(transcriber->tokenizer().language_code(probs.front().first), r.language);
      EXPECT_NEAR(probs.front().second, r.probability, 1e-4);
    }
    auto prompt = prompt_of(e);
    prompt.push_back(e.no_timestamps);
    auto state = model.start(*encoded, 1);
    std::vector<float> logits;
    model.decode(*state, {prompt}, logits);
    const auto top = std::max_element(logits.begin(), logits.end());
    EXPECT_EQ(top - logits.begin(), r.top_token);
    EXPECT_NEAR(*top, r.top_logit, 1e-3);
  }
}

// Whole transcriptions of a real recording: the result of a meaningless network, yet a valid one.
class FamilyTranscription : public ::testing::TestWithParam<std::string> {};

// A beam search (temperature 0) or a sampling (temperature 1) of two hypotheses: each part of
// the loop at a fraction of the default cost.
asr::TranscribeOptions quick_options(double temperature) {
  asr::TranscribeOptions o;
  o.beam_size = 2;
  o.best_of = 2;
  o.temperatures = {temperature};
  return o;
}

void expect_valid_segments(const std::vector<asr::TranscribedSegment>& segments, const Expected& e, double duration) {
  const std::set<int> never_generated = {e.eot,    e.sot,      e.translate, e.transcribe,
                                         e.sot_lm, e.sot_prev, e.no_speech, e.no_timestamps};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    SCOPED_TRACE("segment " + std::to_string(s.id) + ": [" + std::to_string(s.start) + ", " + std::to_string(s.end) +
                 "]" + s.text);
    EXPECT_EQ(s.id, static_cast<int>(i) + 1);
    // Timestamps are those of the window the segment came from (the reference does not clip
    // them to the end of the audio).
    const double window_start = s.seek * 0.01;
    EXPECT_GE(s.seek, 0);
    EXPECT_LT(window_start, duration);
    EXPECT_GE(s.start, window_start);
    EXPECT_LE(s.start, s.end);
    EXPECT_LE(s.end, window_start + 30.0 + 1e-9);
    EXPECT_FALSE(s.text.empty());
    EXPECT_EQ(asr::Tokenizer::to_valid_utf8(s.text), s.text);
    for (const int t : s.tokens) {
      EXPECT_TRUE(t >= 0 && t < e.vocab) << t;
      EXPECT_FALSE(never_generated.count(t)) << t;
    }
    EXPECT_TRUE(s.temperature == 0.0 || s.temperature == 1.0) << s.temperature;
    EXPECT_LE(s.avg_logprob, 0.0);
    EXPECT_GE(s.no_speech_prob, 0.0);
    EXPECT_LE(s.no_speech_prob, 1.0);
    EXPECT_GT(s.compression_ratio, 0.0);
  }
}

TEST_P(FamilyTranscription, RunsEndToEndWithTheLanguageGivenOrDetected) {
  const auto& [f, e] = family(GetParam());
  auto transcriber =
      asr::WhisperTranscriber::load(folder(f.name), {.precision = asr::Precision::kFloat32, .threads = 0});
  const auto media = asr_test::shared_media("jfk.flac");
  const auto& codes = asr_test::whisper_language_codes();
  const std::set<std::string> family_codes(codes.begin(), codes.begin() + f.languages);

  // Detected (multilingual models) from the first 30 s, then a beam search.
  auto detected = transcriber->transcribe(media, quick_options(0.0));
  const auto& info = detected.info();
  EXPECT_NEAR(info.duration, 11.0, 0.01);
  if (e.multilingual) {
    EXPECT_TRUE(family_codes.count(info.language)) << info.language;
    ASSERT_EQ(static_cast<int>(info.all_language_probs.size()), f.languages);
    std::set<std::string> seen;
    double total = 0;
    for (const auto& [code, p] : info.all_language_probs) {
      seen.insert(code);
      total += p;
      EXPECT_LE(p, info.language_probability);
    }
    EXPECT_EQ(seen, family_codes);
    EXPECT_NEAR(total, 1.0, 1e-4);
    EXPECT_EQ(info.all_language_probs.front().first, info.language);
  } else {
    EXPECT_EQ(info.language, "en");
    EXPECT_TRUE(info.all_language_probs.empty());
  }
  expect_valid_segments(detected.all(), e, info.duration);

  // Given, with translation, then sampling with int8 weights: English-only models transcribe in
  // English whatever is asked.
  transcriber = asr::WhisperTranscriber::load(folder(f.name), {.precision = asr::Precision::kInt8, .threads = 0});
  auto options = quick_options(1.0);
  options.language = "pt";
  options.translate = true;
  auto given = transcriber->transcribe(media, options);
  EXPECT_EQ(given.info().language, e.multilingual ? "pt" : "en");
  expect_valid_segments(given.all(), e, given.info().duration);

  // Cantonese is a language of the 100-language vocabulary only (nothing is decoded here).
  options.language = "yue";
  if (!e.multilingual)
    EXPECT_EQ(transcriber->transcribe(media, options).info().language, "en");
  else if (e.yue >= 0)
    EXPECT_EQ(transcriber->transcribe(media, options).info().language, "yue");
  else
    EXPECT_THROW(transcriber->transcribe(media, options), std::invalid_argument);
}

std::vector<std::string> family_names() {
  std::vector<std::string> names;
  for (const auto& f : families()) names.push_back(f.shape.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTranscription, ::testing::ValuesIn(family_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::trunc);
  out << text;
}

void replace_file(const std::filesystem::path& file, const std::filesystem::path& source) {
  std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
}

// A folder whose files were mixed from two families, or edited: loading stops with a message
// naming the folder or file and what disagrees, before anything is decoded.
TEST(ModelFamilies, FilesThatDisagreeWithTheWeightsAreRefusedClearly) {
  struct Case {
    std::string family;
    std::string change;
    std::function<void(const std::filesystem::path&)> apply;
    std::string message;  // part of the error
  };
  std::vector<Case> cases = {
      {"large-v2", "feature_size 128 on 80-band weights",
       [](const auto& dir) { write_text(dir / "preprocessor_config.json", R"({"feature_size": 128})"); },
       "feature_size 128"},
      {"large-v3", "feature_size 80 on 128-band weights",
       [](const auto& dir) { write_text(dir / "preprocessor_config.json", R"({"feature_size": 80})"); },
       "feature_size 80"},
      {"large-v3", "preprocessor_config.json cut short",
       [](const auto& dir) { write_text(dir / "preprocessor_config.json", R"({"feature_size": 1)"); },
       "preprocessor_config.json"},
      {"large-v3", "the 99-language vocabulary of large-v2",
       [](const auto& dir) {
         replace_file(dir / "vocabulary.json", folder("large-v2") / "vocabulary.json");
         replace_file(dir / "tokenizer.json", folder("large-v2") / "tokenizer.json");
       },
       "51865"},
      {"large-v2", "an English-only vocabulary",
       [](const auto& dir) {
         replace_file(dir / "vocabulary.json", folder("distil-small.en") / "vocabulary.json");
         replace_file(dir / "tokenizer.json", folder("distil-small.en") / "tokenizer.json");
       },
       "51864"},
      {"large-v2", "the language ids of large-v3 (50358 is <|translate|> here)",
       [](const auto& dir) { replace_file(dir / "config.json", folder("large-v3") / "config.json"); }, "50358"},
      {"distil-large-v3", "a language id past the vocabulary",
       [](const auto& dir) {
         auto j = nlohmann::json::parse(asr_test::read_text(dir / "config.json"));
         j["lang_ids"].push_back(51866);
         write_text(dir / "config.json", j.dump());
       },
       "51866"},
  };
  // An added token of tokenizer.json whose id lies outside the vocabulary: refused before
  // anything is allocated for it (-1 once wrapped around to a write past the end; the large
  // ids asked for gigabytes).
  for (const std::string id : {"-1", "51866", "100000000", "400000000"}) {
    cases.push_back({"large-v3", "an added token with id " + id,
                     [id](const auto& dir) {
                       auto j = nlohmann::json::parse(asr_test::read_text(dir / "tokenizer.json"));
                       j["added_tokens"].push_back({{"id", nlohmann::json::parse(id)}, {"content", "<|mutant|>"}});
                       write_text(dir / "tokenizer.json", j.dump());
                     },
                     "tem o id " + id + ", fora do vocabulário de 51866 tokens"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family + ": " + c.change);
    asr_test::TempDir tmp;
    const auto dir = copy_of(c.family, tmp);
    c.apply(dir);
    try {
      asr::WhisperTranscriber::load(dir, {.precision = asr::Precision::kFloat32, .threads = 0});
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find(dir.string()), std::string::npos) << what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a load error: " << e.what();
    }
  }
}

}  // namespace
