/*
 * Turns a CTranslate2 Whisper folder into a transformers one for the tests. Each weight is read
 * from model.bin as floats, renamed, split where query, key and value are joined, and gathered in
 * one SafetensorsWriter, which encodes it at once and lays out the file only when saved. The sizes
 * in config.json are then taken from those same weights, so both agree by construction. The
 * vocabulary is written last, divided at <|endoftext|> between plain and added tokens.
 */
#include "transformers_folder_writer.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model_bin_writer.h"

namespace asr_test {

namespace {

// Keeps the upper 16 bits of the float after adding just under half a unit, or exactly half when
// the kept part is odd, so ties go to even. 0x3F808000 becomes 0x3F80, while 0x3F818000 becomes
// 0x3F82. The carry may run into the exponent, which takes the largest finite floats to infinity.
std::uint16_t float_to_bfloat16(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t rounding = 0x7fffu + ((bits >> 16) & 1u);
  return static_cast<std::uint16_t>((bits + rounding) >> 16);
}

// Called while the header is built, so a type with no name here throws from bytes() or save(), not
// from add().
const char* dtype_name(asr::DataType type) {
  switch (type) {
    case asr::DataType::kFloat32: return "F32";
    case asr::DataType::kFloat16: return "F16";
    case asr::DataType::kBFloat16: return "BF16";
    default: throw std::invalid_argument("unsupported safetensors type in the test writer");
  }
}

// A file that cannot be opened reads as empty input, which the parser refuses with an exception.
nlohmann::json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Binary mode matters for the safetensors files: a translated newline would shift the data away
// from the offsets in the header.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

// The values are expected to fill the shape, as their count alone sets the byte size. Adding a
// name twice keeps the later tensor.
void SafetensorsWriter::add(const std::string& name, const std::vector<std::int64_t>& shape,
                            const std::vector<float>& values, asr::DataType type) {
  Tensor t{shape, type, {}};
  t.bytes.resize(values.size() * asr::data_type_size(type));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (type == asr::DataType::kFloat32) {
      std::memcpy(t.bytes.data() + 4 * i, &values[i], 4);
    } else {
      const std::uint16_t h =
          type == asr::DataType::kFloat16 ? ModelBinWriter::float_to_half(values[i]) : float_to_bfloat16(values[i]);
      std::memcpy(t.bytes.data() + 2 * i, &h, 2);
    }
  }
  tensors_[name] = std::move(t);
}

// Lays out an 8-byte length, the JSON header, then the data. Both loops walk the same ordered map,
// which is what makes each offset match the place where its bytes land.
std::string SafetensorsWriter::bytes() const {
  nlohmann::json header = nlohmann::json::object();
  header["__metadata__"] = {{"format", "pt"}};
  std::size_t offset = 0;
  for (const auto& [name, t] : tensors_) {
    // Offsets count from the end of the header, not from the start of the file, so the first
    // tensor begins at 0 and each next one where the last ended.
    header[name] = {
        {"dtype", dtype_name(t.type)}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.bytes.size()}}};
    offset += t.bytes.size();
  }
  // Spaces, which JSON ignores, bring the data to a multiple of 8: a header of 61 bytes grows to
  // 64 and the data starts at 72.
  std::string text = header.dump();
  while ((8 + text.size()) % 8 != 0) text.push_back(' ');
  std::string out(8, '\0');
  // Taken after the padding, since the length must cover the spaces too. It is written lowest byte
  // first, whatever the machine's byte order.
  const std::uint64_t n = text.size();
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
  out += text;
  for (const auto& [name, t] : tensors_) out.append(reinterpret_cast<const char*>(t.bytes.data()), t.bytes.size());
  return out;
}

void SafetensorsWriter::save(const std::filesystem::path& path) const { write_text(path, bytes()); }

std::vector<std::string> SafetensorsWriter::names() const {
  std::vector<std::string> out;
  for (const auto& [name, t] : tensors_) out.push_back(name);
  return out;
}

// Copies the tensors, leaving this writer whole; a name it does not hold throws std::out_of_range.
SafetensorsWriter SafetensorsWriter::subset(const std::vector<std::string>& names) const {
  SafetensorsWriter out;
  for (const auto& n : names) out.tensors_[n] = tensors_.at(n);
  return out;
}

// Files already in `to` under the same names are overwritten, but others stay, so a folder reused
// with different options could mix two layouts.
void write_transformers_whisper(const std::filesystem::path& from, const std::filesystem::path& to,
                                const TransformersFolderOptions& options) {
  std::filesystem::create_directories(to);
  const asr::ModelFile file(from / "model.bin");
  const std::string p = options.model_prefix ? "model." : "";
  SafetensorsWriter w;
  auto put = [&](const std::string& name, const std::string& variable) {
    const auto& v = file.get(variable);
    w.add(p + name, v.shape, file.to_float(variable), options.type);
  };
  // Rows [first, first + count) of a joined product.
  auto put_rows = [&](const std::string& name, const std::string& variable, std::int64_t first, std::int64_t count) {
    // A weight's row is a whole line of the matrix and a bias's row is one element, so the same
    // row numbers cut both. With d = 4, the key rows 4 to 7 are elements 16 to 31 of the weight.
    const auto& v = file.get(variable);
    const std::vector<float> all = file.to_float(variable);
    const std::int64_t row = v.rank() == 2 ? v.dim(1) : 1;
    std::vector<std::int64_t> shape = v.shape;
    shape[0] = count;
    w.add(p + name, shape, std::vector<float>(all.begin() + first * row, all.begin() + (first + count) * row),
          options.type);
  };
  auto norm = [&](const std::string& name, const std::string& scope) {
    put(name + ".weight", scope + "/gamma");
    put(name + ".bias", scope + "/beta");
  };
  auto linear = [&](const std::string& name, const std::string& scope) {
    put(name + ".weight", scope + "/weight");
    put(name + ".bias", scope + "/bias");
  };
  // The joined matrix stacks blocks of d rows, d being its column count: query, key, value, or
  // only key and value when with_query is false. A skipped query does not advance `row`, so the
  // keys then start at 0. The key bias is dropped because transformers' layout has none, yet its
  // rows are still stepped over to reach the value's.
  auto split = [&](const std::string& name, const std::string& scope, bool with_query) {
    const std::int64_t d = file.get(scope + "/weight").dim(1);
    std::int64_t row = 0;
    for (const char* part : {"q_proj", "k_proj", "v_proj"}) {
      if (!with_query && std::string(part) == "q_proj") continue;
      put_rows(name + "." + part + ".weight", scope + "/weight", row, d);
      if (std::string(part) != "k_proj") put_rows(name + "." + part + ".bias", scope + "/bias", row, d);
      row += d;
    }
  };

  // Layers are counted by probing for consecutive numbers, ending at the first one absent. The
  // counts drive the loops below and go into config.json.
  int encoder_layers = 0, decoder_layers = 0;
  while (file.has("encoder/layer_" + std::to_string(encoder_layers) + "/ffn/linear_0/weight")) ++encoder_layers;
  while (file.has("decoder/layer_" + std::to_string(decoder_layers) + "/ffn/linear_0/weight")) ++decoder_layers;
  put("encoder.conv1.weight", "encoder/conv1/weight");
  put("encoder.conv1.bias", "encoder/conv1/bias");
  put("encoder.conv2.weight", "encoder/conv2/weight");
  put("encoder.conv2.bias", "encoder/conv2/bias");
  put("encoder.embed_positions.weight", "encoder/position_encodings/encodings");
  for (int i = 0; i < encoder_layers; ++i) {
    const std::string n = "encoder.layers." + std::to_string(i), s = "encoder/layer_" + std::to_string(i);
    norm(n + ".self_attn_layer_norm", s + "/self_attention/layer_norm");
    split(n + ".self_attn", s + "/self_attention/linear_0", true);
    linear(n + ".self_attn.out_proj", s + "/self_attention/linear_1");
    norm(n + ".final_layer_norm", s + "/ffn/layer_norm");
    linear(n + ".fc1", s + "/ffn/linear_0");
    linear(n + ".fc2", s + "/ffn/linear_1");
  }
  norm("encoder.layer_norm", "encoder/layer_norm");
  // The token embeddings are written once, with no separate output projection.
  put("decoder.embed_tokens.weight", "decoder/embeddings/weight");
  put("decoder.embed_positions.weight", "decoder/position_encodings/encodings");
  for (int i = 0; i < decoder_layers; ++i) {
    const std::string n = "decoder.layers." + std::to_string(i), s = "decoder/layer_" + std::to_string(i);
    norm(n + ".self_attn_layer_norm", s + "/self_attention/layer_norm");
    split(n + ".self_attn", s + "/self_attention/linear_0", true);
    linear(n + ".self_attn.out_proj", s + "/self_attention/linear_1");
    norm(n + ".encoder_attn_layer_norm", s + "/attention/layer_norm");
    // Cross-attention keeps its query product apart in linear_0, so only linear_1 is split and the
    // output moves to linear_2.
    linear(n + ".encoder_attn.q_proj", s + "/attention/linear_0");
    split(n + ".encoder_attn", s + "/attention/linear_1", false);
    linear(n + ".encoder_attn.out_proj", s + "/attention/linear_2");
    norm(n + ".final_layer_norm", s + "/ffn/layer_norm");
    linear(n + ".fc1", s + "/ffn/linear_0");
    linear(n + ".fc2", s + "/ffn/linear_1");
  }
  norm("decoder.layer_norm", "decoder/layer_norm");

  if (options.shards <= 1) {
    w.save(to / "model.safetensors");
  } else {
    const auto names = w.names();
    nlohmann::json map = nlohmann::json::object();
    // Rounded up so that no name is left over: 10 tensors in 3 shards go 4, 4 and 2. With 5 in 4
    // shards they go 2, 2, 1 and 0, and the last file is still written, holding no tensors.
    const std::size_t per = (names.size() + options.shards - 1) / static_cast<std::size_t>(options.shards);
    for (int k = 0; k < options.shards; ++k) {
      char shard[64];
      std::snprintf(shard, sizeof shard, "model-%05d-of-%05d.safetensors", k + 1, options.shards);
      std::vector<std::string> part;
      for (std::size_t i = static_cast<std::size_t>(k) * per; i < names.size() && i < (k + 1) * per; ++i) {
        part.push_back(names[i]);
        map[names[i]] = shard;
      }
      w.subset(part).save(to / shard);
    }
    write_text(to / "model.safetensors.index.json", nlohmann::json{{"metadata", {}}, {"weight_map", map}}.dump(1));
  }

  // Sizes, decoding rules and vocabulary from the CTranslate2 folder's files.
  const auto ct2 = read_json(from / "config.json");
  // A token's position in this list is its id.
  const auto vocabulary = read_json(from / "vocabulary.json").get<std::vector<std::string>>();
  const auto& conv1 = file.get("encoder/conv1/weight");
  const auto& embeddings = file.get("decoder/embeddings/weight");
  nlohmann::json config = {
      {"model_type", "whisper"},
      {"architectures", {"WhisperForConditionalGeneration"}},
      {"activation_function", "gelu"},
      {"scale_embedding", false},
      {"d_model", conv1.dim(0)},
      {"num_mel_bins", conv1.dim(1)},
      {"vocab_size", embeddings.dim(0)},
      {"max_source_positions", file.get("encoder/position_encodings/encodings").dim(0)},
      {"max_target_positions", file.get("decoder/position_encodings/encodings").dim(0)},
      {"encoder_layers", encoder_layers},
      {"decoder_layers", decoder_layers},
      {"encoder_attention_heads", file.scalar_int("encoder/num_heads", 8)},
      {"decoder_attention_heads", file.scalar_int("decoder/num_heads", 8)},
      {"encoder_ffn_dim", file.get("encoder/layer_0/ffn/linear_0/weight").dim(0)},
      {"decoder_ffn_dim", file.get("decoder/layer_0/ffn/linear_0/weight").dim(0)},
  };
  write_text(to / "config.json", config.dump(1));
  // The CTranslate2 lists pass through unchanged under transformers' names; at() throws if one is
  // absent.
  nlohmann::json generation = {{"suppress_tokens", ct2.at("suppress_ids")},
                               {"begin_suppress_tokens", ct2.at("suppress_ids_begin")},
                               {"alignment_heads", ct2.at("alignment_heads")},
                               {"is_multilingual", embeddings.dim(0) >= 51865}};
  // Language ids become a table from token text to id, looked up in the vocabulary. Smaller
  // vocabularies get no table.
  if (embeddings.dim(0) >= 51865) {
    nlohmann::json langs = nlohmann::json::object();
    for (const int id : ct2.at("lang_ids").get<std::vector<int>>())
      langs[vocabulary.at(static_cast<std::size_t>(id))] = id;
    generation["lang_to_id"] = langs;
  }
  write_text(to / "generation_config.json", generation.dump(1));
  write_text(to / "preprocessor_config.json", nlohmann::json{{"feature_size", conv1.dim(1)}}.dump());

  // The text tokens below <|endoftext|> in the vocabulary, the rest as added tokens.
  std::size_t eot = 0;
  while (vocabulary.at(eot) != "<|endoftext|>") ++eot;
  // Trims from the back while a token starts with "<|" and has a dot, as <|0.00|> does, stopping
  // at the first special token without one. vocab_size in config.json still counts the trimmed
  // tokens, as it comes from the embeddings.
  std::size_t end = vocabulary.size();
  if (!options.timestamps_in_vocabulary)
    while (end > 0 && vocabulary[end - 1].rfind("<|", 0) == 0 && vocabulary[end - 1].find('.') != std::string::npos)
      --end;
  nlohmann::json vocab = nlohmann::json::object(), added = nlohmann::json::object(),
                 added_list = nlohmann::json::array();
  for (std::size_t i = 0; i < eot; ++i) vocab[vocabulary[i]] = i;
  // Ids stay those of the full list, gathered both as a map for added_tokens.json and as a list
  // for tokenizer.json.
  for (std::size_t i = eot; i < end; ++i) {
    added[vocabulary[i]] = i;
    added_list.push_back({{"id", i}, {"content", vocabulary[i]}, {"special", true}});
  }
  // Just one of the two forms is written. The merges are left empty, so tokenizer.json carries
  // texts and ids but no joining rules.
  if (options.tokenizer_json) {
    write_text(to / "tokenizer.json",
               nlohmann::json{{"added_tokens", added_list},
                              {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}}
                   .dump());
  } else {
    write_text(to / "vocab.json", vocab.dump());
    write_text(to / "added_tokens.json", added.dump());
  }
}

}  // namespace asr_test
