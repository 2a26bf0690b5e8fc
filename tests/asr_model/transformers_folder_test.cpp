// Transformers Whisper folders (safetensors weights, config.json, generation_config.json, the
// tokenizer's vocab.json or tokenizer.json) read natively: the same network as the CTranslate2
// folder holding the same weights, in every element type and split into shards; and every
// file that is cut short, hostile or inconsistent refused with a message naming it.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "asr/features/log_mel_spectrogram.h"
#include "asr/store/model_store.h"
#include "asr/models/precision.h"
#include "asr/models/whisper_model.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "asr/primitives/safetensors_file.h"
#include "asr/tokenizer/tokenizer.h"
#include "synthetic_whisper_folder.h"
#include "test_support.h"
#include "transformers_folder_writer.h"
#include "whisper_family.h"
#include "whisper_fixture.h"

namespace {

using asr_test::TransformersFolderOptions;
using asr_test::WhisperFamily;

// A multilingual v3 family with 128 bands and a shallower decoder (turbo's layout), and an
// English-only one.
const WhisperFamily kTurbo{.name = "large-v3-turbo",
                           .n_mels = 128,
                           .languages = 100,
                           .encoder_layers = 3,
                           .encoder_heads = 4,
                           .decoder_layers = 2,
                           .decoder_heads = 2,
                           .alignment_heads = {{1, 0}, {1, 1}}};
const WhisperFamily kEnglish{.name = "tiny.en", .english_only = true, .alignment_heads = {{1, 2}}};

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<int> prompt(const asr::Tokenizer& t) {
  return t.is_multilingual() ? std::vector<int>{t.sot(), *t.language_token("en"), t.transcribe()}
                             : std::vector<int>{t.sot()};
}

std::vector<float> first_logits(asr::WhisperModel& model, const std::vector<int>& tokens) {
  const auto window = asr_test::jfk_window_features(model.dims().n_mels);
  const auto encoded = model.encode(window.data(), asr::LogMelSpectrogram::kChunkFrames);
  auto state = model.start(*encoded, 1);
  std::vector<float> logits;
  model.decode(*state, {tokens}, logits);
  return logits;
}

double max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(double(a[i]) - double(b[i])));
  return m;
}

struct Pair {
  asr_test::TempDir tmp;
  std::filesystem::path ct2, hf;
  Pair(const WhisperFamily& family, const TransformersFolderOptions& options) {
    ct2 = tmp / "ct2";
    hf = tmp / "hf";
    asr_test::write_synthetic_whisper(family, ct2, asr::DataType::kFloat16);
    asr_test::write_transformers_whisper(ct2, hf, options);
  }
};

// The weights are float16 values, exactly held in float32 and float16: those folders hold the
// network of the CTranslate2 folder, in one file or in shards. The synthetic folder's key
// projections have a bias, which transformers' layout has no place for; a bias on the keys adds
// the same amount to every score of a query, which the softmax takes away, so only rounding
// differs (1e-6 here; a weight in the wrong place moves the logits by whole units). bfloat16
// rounds the weights, so its logits are only close.
TEST(TransformersFolder, HoldsTheSameNetworkAsTheCTranslate2Folder) {
  struct Case {
    std::string name;
    WhisperFamily family;
    TransformersFolderOptions options;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"float32", kTurbo, {.type = asr::DataType::kFloat32}, true},
      {"float16", kTurbo, {.type = asr::DataType::kFloat16}, true},
      {"bfloat16", kTurbo, {.type = asr::DataType::kBFloat16}, false},
      {"float16 in three shards", kTurbo, {.type = asr::DataType::kFloat16, .shards = 3}, true},
      {"English-only, names without model.", kEnglish, {.type = asr::DataType::kFloat32, .model_prefix = false}, true},
      {"English-only, tokenizer.json only", kEnglish, {.tokenizer_json = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair(c.family, c.options);
    for (const auto precision : {asr::Precision::kFloat32, asr::Precision::kInt8}) {
      auto ct2 = asr::WhisperTranscriber::load(pair.ct2, {.precision = precision, .threads = 0});
      auto hf = asr::WhisperTranscriber::load(pair.hf, {.precision = precision, .threads = 0});
      auto& a = ct2->model();
      auto& b = hf->model();
      EXPECT_EQ(b.dims().n_mels, c.family.n_mels);
      EXPECT_EQ(b.dims().n_vocab, a.dims().n_vocab);
      EXPECT_EQ(b.dims().n_text_layer, a.dims().n_text_layer);
      EXPECT_EQ(b.config().suppress_ids, a.config().suppress_ids);
      EXPECT_EQ(b.config().suppress_ids_begin, a.config().suppress_ids_begin);
      EXPECT_EQ(b.config().lang_ids, c.family.english_only ? std::vector<int>{} : a.config().lang_ids);
      EXPECT_EQ(b.config().alignment_heads, a.config().alignment_heads);
      for (int id = 0; id < ct2->tokenizer().vocab_size(); ++id)
        ASSERT_EQ(hf->tokenizer().id_to_token(id), ct2->tokenizer().id_to_token(id)) << id;
      const auto tokens = prompt(ct2->tokenizer());
      const auto want = first_logits(a, tokens);
      const auto got = first_logits(b, tokens);
      if (c.exact && precision == asr::Precision::kFloat32)
        EXPECT_LT(max_difference(got, want), 1e-4);
      else if (c.exact)  // quantised at load from the same values (activations may round apart)
        EXPECT_LT(max_difference(got, want), 0.05);
      else
        EXPECT_LT(max_difference(got, want), 0.5);
    }
  }
}

// A tokenizer that stops before the timestamps gets them from the network's vocabulary size,
// as the converter adds them.
TEST(TransformersFolder, TimestampTokensMissingFromTheTokenizerFollowTheSpecialTokens) {
  Pair full(kTurbo, {});
  Pair cut(kTurbo, {.timestamps_in_vocabulary = false});
  const auto a = asr::Tokenizer::load(full.ct2, 51866);
  const auto b = asr::Tokenizer::load(cut.hf, 51866);
  ASSERT_EQ(b.vocab_size(), 51866);
  for (int id = 0; id < a.vocab_size(); ++id) ASSERT_EQ(b.id_to_token(id), a.id_to_token(id)) << id;
}

TEST(TransformersFolder, IsFoundAsAModelFolderByItsFiles) {
  Pair pair(kEnglish, {});
  EXPECT_EQ(asr::ModelStore::locate(asr::ModelEngine::kFasterWhisper, pair.hf.string()), pair.hf);
  std::filesystem::remove(pair.hf / "model.safetensors");
  EXPECT_THROW(asr::ModelStore::locate(asr::ModelEngine::kFasterWhisper, pair.hf.string()), std::runtime_error);
}

// The bytes of a file with one float32 tensor "t" of shape [2, 2], and its header as JSON to edit.
std::string one_tensor(const std::string& header, std::size_t data_bytes = 16) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
  return out + header + std::string(data_bytes, '\x01');
}

// Headers that lie about the file: each refused with the file's name and what is wrong, and
// nothing outside the file is ever read.
TEST(SafetensorsFile, RefusesEveryInconsistentHeader) {
  const std::string good = R"({"t":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]}})";
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  std::string huge(8, '\xff');
  std::string longer = one_tensor(good);
  longer[0] = static_cast<char>(good.size() + 100);
  const std::vector<Case> cases = {
      {"empty file", "", "cabeçalho incompleto"},
      {"header length past the end", longer, "cabeçalho maior que o arquivo"},
      {"header length of 2^64 - 1", huge + "{}", "cabeçalho de"},
      {"not JSON", one_tensor("{\"t\":"), "não é um JSON válido"},
      {"a list", one_tensor("[1,2]"), "não é um objeto JSON"},
      {"data past the end", one_tensor(R"({"t":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]}})", 8),
       "dados além do fim"},
      {"size not matching the shape", one_tensor(R"({"t":{"dtype":"F32","shape":[2,3],"data_offsets":[0,16]}})"),
       "não correspondem à forma"},
      {"shape overflowing 64 bits",
       one_tensor(R"({"t":{"dtype":"F32","shape":[4294967296,4294967296,4],"data_offsets":[0,16]}})"),
       "não correspondem à forma"},
      {"negative dimension", one_tensor(R"({"t":{"dtype":"F32","shape":[-2,-2],"data_offsets":[0,16]}})"),
       "dimensão inválida"},
      {"fractional dimension", one_tensor(R"({"t":{"dtype":"F32","shape":[2.5,2],"data_offsets":[0,16]}})"),
       "dimensão inválida"},
      {"offsets backwards", one_tensor(R"({"t":{"dtype":"F32","shape":[2,2],"data_offsets":[16,0]}})"),
       "data_offsets inválido"},
      {"offsets negative", one_tensor(R"({"t":{"dtype":"F32","shape":[2,2],"data_offsets":[-16,0]}})"),
       "data_offsets inválido"},
      {"unknown type", one_tensor(R"({"t":{"dtype":"F64","shape":[2,1],"data_offsets":[0,16]}})"), "F64 não suportado"},
      {"missing offsets", one_tensor(R"({"t":{"dtype":"F32","shape":[2,2]}})"), "faltam"},
      {"overlapping tensors",
       one_tensor(
           R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"b":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})"),
       "sobrepostos"},
      {"metadata not text", one_tensor(R"({"__metadata__":{"format":1}})"), "__metadata__"},
  };
  asr_test::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = tmp / "model.safetensors";
    write_text(path, c.bytes);
    try {
      asr::SafetensorsFile file(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find(path.string()), std::string::npos) << what;
    }
    EXPECT_EQ(asr_test::read_text(path), c.bytes);  // the file is left as it was
  }
  write_text(tmp / "ok.safetensors", one_tensor(good));
  const asr::SafetensorsFile ok(tmp / "ok.safetensors");
  ASSERT_NE(ok.find("t"), nullptr);
  EXPECT_EQ(ok.find("t")->bytes, 16u);
}

// Folders whose files disagree: refused before anything is decoded, naming the file.
TEST(TransformersFolder, FilesThatDisagreeAreRefusedClearly) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> apply;
    std::string message;
  };
  auto edit_json = [](const std::filesystem::path& file, const std::function<void(nlohmann::json&)>& f) {
    auto j = nlohmann::json::parse(asr_test::read_text(file));
    f(j);
    write_text(file, j.dump());
  };
  const std::vector<Case> cases = {
      {"more layers in config.json than in the weights",
       [&](const auto& d) { edit_json(d / "config.json", [](auto& j) { j["encoder_layers"] = 4; }); },
       "tensor ausente: model.encoder.layers.3"},
      {"128 bands declared over 80-band weights",
       [&](const auto& d) { edit_json(d / "config.json", [](auto& j) { j["num_mel_bins"] = 80; }); },
       "model.encoder.conv1.weight tem forma"},
      {"width not divisible by the heads",
       [&](const auto& d) { edit_json(d / "config.json", [](auto& j) { j["encoder_attention_heads"] = 5; }); },
       "cabeças"},
      {"another network",
       [&](const auto& d) { edit_json(d / "config.json", [](auto& j) { j["model_type"] = "bart"; }); },
       "não é whisper"},
      {"config.json missing", [](const auto& d) { std::filesystem::remove(d / "config.json"); }, "model.bin"},
      {"a suppressed token past the vocabulary",
       [&](const auto& d) {
         edit_json(d / "generation_config.json", [](auto& j) { j["suppress_tokens"].push_back(51866); });
       },
       "suppress_tokens"},
      {"no language table",
       [&](const auto& d) { edit_json(d / "generation_config.json", [](auto& j) { j.erase("lang_to_id"); }); },
       "lang_to_id"},
      {"weights cut short",
       [](const auto& d) {
         const auto p = d / "model.safetensors";
         std::filesystem::resize_file(p, std::filesystem::file_size(p) - 100);
       },
       "dados além do fim"},
      {"a key projection with a bias",
       [](const auto& d) {
         const auto p = d / "model.safetensors";
         asr::SafetensorsFile f(p);
         asr_test::SafetensorsWriter w;
         for (const auto& [name, t] : f.tensors()) {
           std::vector<float> v(static_cast<std::size_t>(t.elements()));
           asr::ModelVariable mv{name, t.shape, t.type, t.data, t.bytes, {}};
           mv.to_float(0, v.size(), v.data());
           w.add(name, t.shape, v, t.type);
           if (name == "model.encoder.layers.0.self_attn.v_proj.bias")
             w.add("model.encoder.layers.0.self_attn.k_proj.bias", t.shape, v, t.type);
         }
         const std::string bytes = w.bytes();
         write_text(p, bytes);
       },
       "k_proj.bias inesperado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair(kTurbo, {});
    c.apply(pair.hf);
    try {
      asr::WhisperTranscriber::load(pair.hf, {.precision = asr::Precision::kFloat32, .threads = 0});
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find(pair.hf.string()), std::string::npos) << what;
    }
  }
  // A shard named outside the folder is never opened.
  Pair sharded(kEnglish, {.shards = 2});
  auto index = nlohmann::json::parse(asr_test::read_text(sharded.hf / "model.safetensors.index.json"));
  index["weight_map"]["model.encoder.conv1.weight"] = "../ct2/model.bin";
  write_text(sharded.hf / "model.safetensors.index.json", index.dump());
  try {
    asr::WhisperModel::load(sharded.hf, {});
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("arquivo inválido para model.encoder.conv1.weight"), std::string::npos)
        << e.what();
  }
}

}  // namespace
