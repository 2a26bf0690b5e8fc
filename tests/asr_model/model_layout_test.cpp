// model.bin files whose variables do not fit together: each one is refused while loading, with a
// message naming the file and the variable, before any weight reaches the matrix library (an
// empty embedding matrix used to stop the process with a floating-point exception there).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "asr/models/whisper_model.h"
#include "asr/primitives/model_file.h"
#include "model_bin_writer.h"
#include "synthetic_whisper_folder.h"
#include "test_support.h"
#include "whisper_family.h"

namespace {

using Shape = std::vector<std::int64_t>;

// What to do with one variable while the file is copied: keep it (return it unchanged), change
// its shape (its values become zeros), or drop it (nullopt).
struct Edit {
  std::string name;
  std::optional<Shape> shape;  // nullopt: the variable is left out
};

// Copies `from` to `to` with the edits applied, and with `extra` variables added (float16 zeros).
void rewrite(const std::filesystem::path& from, const std::filesystem::path& to, const std::vector<Edit>& edits,
             const std::vector<std::pair<std::string, Shape>>& extra = {}) {
  const asr::ModelFile in(from);
  asr_test::ModelBinWriter out(in.spec_name(), in.revision());
  auto zeros = [](const Shape& shape) {
    std::int64_t n = 1;
    for (const auto d : shape) n *= d;
    return std::vector<float>(static_cast<std::size_t>(n), 0.0f);
  };
  for (const auto& name : in.names()) {
    if (in.aliases().count(name)) continue;
    const asr::ModelVariable& v = in.get(name);
    const Edit* edit = nullptr;
    for (const auto& e : edits)
      if (e.name == name) edit = &e;
    if (edit && !edit->shape) continue;
    if (v.rank() == 0 && (v.type == asr::DataType::kInt8 || v.type == asr::DataType::kInt16)) {
      const auto value = static_cast<std::int16_t>(in.scalar_int(name, 0));
      if (v.type == asr::DataType::kInt8)
        out.add_int8_scalar(name, static_cast<std::int8_t>(edit ? (*edit->shape)[0] : value));
      else
        out.add_int16_scalar(name, static_cast<std::int16_t>(edit ? (*edit->shape)[0] : value));
      continue;
    }
    if (edit)
      out.add(name, *edit->shape, zeros(*edit->shape), v.type);
    else
      out.add(name, v.shape, in.to_float(name), v.type);
  }
  for (const auto& [name, shape] : extra) out.add(name, shape, zeros(shape), asr::DataType::kFloat16);
  for (const auto& [alias, target] : in.aliases()) out.add_alias(alias, target);
  out.save(to);
}

// A scalar edit: its value rides in the first dimension.
Edit scalar(const std::string& name, std::int64_t value) { return {name, Shape{value}}; }

TEST(ModelLayout, VariablesThatDoNotFitTheModelAreRefusedBeforeAnyProduct) {
  asr_test::WhisperFamily family;
  family.name = "small-test";
  family.d_model = 64;  // heads of 16; feed-forward 256; vocabulary 51865; 80 mel bands
  asr_test::TempDir tmp;
  const auto good = tmp / "good";
  asr_test::write_synthetic_whisper(family, good);
  // The untouched folder loads.
  ASSERT_NO_THROW(asr::WhisperModel::load(good, {.precision = asr::Precision::kFloat32, .threads = 1}));

  struct Case {
    std::string what;
    std::vector<Edit> edits;
    std::vector<std::pair<std::string, Shape>> extra;
    std::string message;  // part of the error
  };
  const std::vector<Case> cases = {
      {"no token embeddings",
       {{"decoder/embeddings/weight", Shape{0, 64}}},
       {},
       "decoder/embeddings/weight tem forma [0, 64]"},
      {"embeddings of another width",
       {{"decoder/embeddings/weight", Shape{51865, 32}}},
       {},
       "decoder/embeddings/weight tem forma [51865, 32], esperada [51865, 64]"},
      {"embeddings as a vector", {{"decoder/embeddings/weight", Shape{51865}}}, {}, "esperadas 2 dimensões"},
      {"no mel bands", {{"encoder/conv1/weight", Shape{64, 0, 3}}}, {}, "encoder/conv1/weight tem forma [64, 0, 3]"},
      {"a kernel of 5", {{"encoder/conv2/weight", Shape{64, 64, 5}}}, {}, "esperada [64, 64, 3]"},
      {"convolution bias too short", {{"encoder/conv1/bias", Shape{63}}}, {}, "encoder/conv1/bias tem forma [63]"},
      {"1000 audio positions",
       {{"encoder/position_encodings/encodings", Shape{1000, 64}}},
       {},
       "encoder/position_encodings/encodings tem forma [1000, 64], esperada [1500, 64]"},
      {"no text positions", {{"decoder/position_encodings/encodings", Shape{0, 64}}}, {}, "dimensão inválida"},
      {"text positions of another width",
       {{"decoder/position_encodings/encodings", Shape{448, 65}}},
       {},
       "esperada [448, 64]"},
      {"a second layer's feed-forward narrower",
       {{"encoder/layer_1/ffn/linear_1/weight", Shape{64, 128}}},
       {},
       "encoder/layer_1/ffn/linear_1/weight tem forma [64, 128], esperada [64, 256]"},
      {"cross-attention keys without values",
       {{"decoder/layer_0/attention/linear_1/weight", Shape{64, 64}}},
       {},
       "esperada [128, 64]"},
      {"a query bias of the wrong length",
       {{"encoder/layer_0/self_attention/linear_0/bias", Shape{64}}},
       {},
       "encoder/layer_0/self_attention/linear_0/bias tem forma [64], esperada [192]"},
      {"a layer norm too short",
       {{"decoder/layer_1/self_attention/layer_norm/gamma", Shape{63}}},
       {},
       "decoder/layer_1/self_attention/layer_norm/gamma tem forma [63]"},
      {"a final norm missing its offset", {{"encoder/layer_norm/beta", std::nullopt}}, {}, "encoder/layer_norm/beta"},
      {"a feed-forward weight flattened",
       {{"decoder/layer_0/ffn/linear_0/weight", Shape{16384}}},
       {},
       "decoder/layer_0/ffn/linear_0/weight tem forma [16384]"},
      {"a missing output projection",
       {{"decoder/layer_1/attention/linear_2/weight", std::nullopt}},
       {},
       "variável ausente: decoder/layer_1/attention/linear_2/weight"},
      {"a layer past a gap in the numbering",
       {},
       {{"decoder/layer_3/ffn/layer_norm/gamma", Shape{64}}},
       "decoder/layer_3/ffn/layer_norm/gamma pertence a uma camada fora da sequência de 2 camadas"},
      {"3 heads for a width of 64", {scalar("encoder/num_heads", 3)}, {}, "encoder/num_heads = 3"},
      {"no decoder heads", {scalar("decoder/num_heads", 0)}, {}, "decoder/num_heads = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = tmp / "bad";
    std::filesystem::remove_all(folder);
    std::filesystem::copy(good, folder);
    rewrite(good / "model.bin", folder / "model.bin", c.edits, c.extra);
    for (const auto precision : {asr::Precision::kFloat32, asr::Precision::kInt8}) {
      try {
        asr::WhisperModel::load(folder, {.precision = precision, .threads = 1});
        ADD_FAILURE() << "loaded";
      } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find((folder / "model.bin").string()), std::string::npos) << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "not a load error: " << e.what();
      }
    }
  }
}

}  // namespace
