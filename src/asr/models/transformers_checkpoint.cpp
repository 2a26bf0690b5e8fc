/*
 * Turns a transformers Whisper folder into a ModelFile plus the sizes and decoding settings that
 * go with it. config.json gives the sizes, which then bound the token ids and heads read from the
 * generation settings and fix the shape demanded of each tensor. The weight files are opened next
 * and merged into one name table, from which the converter builds variables that point into them.
 * finish() passes the shards on with the variables, since the weights are used in place; nothing
 * may be added after it.
 */
#include "asr/models/transformers_checkpoint.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asr/primitives/safetensors_file.h"

namespace asr {

namespace {

constexpr const char* kSingleFile = "model.safetensors";
constexpr const char* kIndexFile = "model.safetensors.index.json";

// Every safetensors file of the folder, kept mapped while the model file lives.
struct Shards {
  // Held by pointer so that each file object keeps its address while the list grows; the table
  // below points into these objects.
  std::vector<std::unique_ptr<SafetensorsFile>> files;
  // Borrowed pointers, keyed by the name as stored, including any "model." prefix. They are valid
  // only as long as files is.
  std::map<std::string, const SafetensorsTensor*> tensors;
};

[[noreturn]] void fail(const std::filesystem::path& where, const std::string& why) {
  throw std::runtime_error("Modelo transformers Whisper inválido: " + where.string() + " (" + why + ")");
}

// Returns an empty object for an optional file that is absent, which the caller can test with
// empty(). A file that exists but cannot be read or parsed is an error in either case.
nlohmann::json read_json(const std::filesystem::path& file, bool required) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    if (required) fail(file, "arquivo ausente");
    return nlohmann::json::object();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(file, "não foi possível ler");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    auto j = nlohmann::json::parse(text.str());
    // This throws std::runtime_error, which the handler below does not catch, so the message about
    // the object survives instead of being replaced by the one about invalid JSON.
    if (!j.is_object()) fail(file, "não é um objeto JSON");
    return j;
  } catch (const nlohmann::json::exception&) {
    fail(file, "não é um JSON válido");
  }
}

// A shard's name as the index gives it: a plain file name of the folder.
bool plain_file_name(const std::string& name) {
  // The name is appended to the folder path, so a separator or ".." could lead outside it, and a
  // NUL would cut the path short when it reaches the system. Both slashes are refused on every
  // platform.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "." && name != "..";
}

// Prefers the single weight file and consults the index only when that file is absent. Names are
// gathered first, then every file is opened and its tensors are entered in the shared table.
std::shared_ptr<Shards> open_shards(const std::filesystem::path& dir) {
  auto shards = std::make_shared<Shards>();
  std::vector<std::string> names;
  std::error_code ec;
  const auto index_path = dir / kIndexFile;
  if (std::filesystem::is_regular_file(dir / kSingleFile, ec)) {
    names.push_back(kSingleFile);
  } else if (std::filesystem::is_regular_file(index_path, ec)) {
    const auto index = read_json(index_path, true);
    const auto map = index.find("weight_map");
    if (map == index.end() || !map->is_object() || map->empty()) fail(index_path, "sem \"weight_map\"");
    // Only the file names are taken from the index. Which tensors exist is decided by the shards
    // themselves, so a tensor listed but not stored shows up later as missing.
    for (const auto& [tensor, file] : map->items()) {
      if (!file.is_string() || !plain_file_name(file.get<std::string>()))
        fail(index_path, "arquivo inválido para " + tensor);
      const auto name = file.get<std::string>();
      // Many tensors name the same shard, and opening it twice would make each of its tensors look
      // repeated.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  } else {
    fail(dir, std::string("sem ") + kSingleFile + " nem " + kIndexFile);
  }
  for (const auto& name : names) {
    const auto path = dir / name;
    if (!std::filesystem::is_regular_file(path, ec)) fail(path, "arquivo de pesos ausente");
    shards->files.push_back(std::make_unique<SafetensorsFile>(path));
    for (const auto& [tensor, t] : shards->files.back()->tensors())
      if (!shards->tensors.emplace(tensor, &t).second) fail(path, "tensor repetido em dois arquivos: " + tensor);
  }
  return shards;
}

// Collects the variables of the model file in the order of the calls made on it. Callers give
// tensor names without the "model." prefix; tensor() adds it, whereas find() expects the full
// stored name.
class Converter {
 public:
  // The prefix is settled once, from the first convolution's weight, and then applied to all
  // names. The search reads shards_, which the initializer list has already set.
  Converter(std::filesystem::path dir, std::shared_ptr<Shards> shards) : dir_(std::move(dir)), shards_(shards) {
    // WhisperForConditionalGeneration names its weights "model.encoder...", WhisperModel
    // "encoder...".
    prefix_ = find("model.encoder.conv1.weight") ? "model." : "";
  }

  const SafetensorsTensor* find(const std::string& name) const {
    const auto it = shards_->tensors.find(name);
    return it == shards_->tensors.end() ? nullptr : it->second;
  }

  // Requires the exact shape, since the size computations that follow rely on it. The error shows
  // both shapes, for example 384x80x3.
  const SafetensorsTensor& tensor(const std::string& name, const std::vector<std::int64_t>& shape) const {
    const SafetensorsTensor* t = find(prefix_ + name);
    if (t == nullptr) fail(dir_, "tensor ausente: " + prefix_ + name);
    if (t->shape != shape) {
      std::string got, want;
      for (auto d : t->shape) got += (got.empty() ? "" : "x") + std::to_string(d);
      for (auto d : shape) want += (want.empty() ? "" : "x") + std::to_string(d);
      fail(dir_, prefix_ + name + " tem forma " + got + ", esperada " + want);
    }
    return *t;
  }

  void copy(const std::string& to, const std::string& from, const std::vector<std::int64_t>& shape) {
    const SafetensorsTensor& t = tensor(from, shape);
    ModelVariable v;
    v.name = to;
    v.shape = t.shape;
    v.type = t.type;
    // Points straight into the mapped shard, so the variable is valid only while the shards are
    // kept alive.
    v.data = t.data;
    v.bytes = t.bytes;
    variables_.push_back(std::move(v));
  }

  // Rows of several tensors stacked into one variable, as pieces; an empty name stands for zeros.
  void stack(const std::string& to, const std::vector<std::string>& from, const std::vector<std::int64_t>& part) {
    std::vector<const SafetensorsTensor*> parts;
    for (const auto& name : from) parts.push_back(name.empty() ? nullptr : &tensor(name, part));
    ModelVariable v;
    v.name = to;
    // The first real part sets the type and the later ones must match it, because the whole
    // variable carries a single type.
    bool typed = false;
    for (const auto* p : parts)
      if (p != nullptr) {
        if (typed && p->type != v.type) fail(dir_, to + ": partes com tipos diferentes");
        v.type = p->type;
        typed = true;
      }
    std::size_t part_elements = 1;
    for (auto d : part) part_elements *= static_cast<std::size_t>(d);
    // A null pointer marks a piece of zeros, so the missing key bias needs no buffer. Each piece
    // has the same number of elements, and their order is the row order of the joined product.
    for (const auto* p : parts) v.pieces.push_back({p ? p->data : nullptr, part_elements});
    v.shape = part;
    v.shape[0] *= static_cast<std::int64_t>(parts.size());
    // Counts the zero pieces too. With d = 384, a float16 weight of three parts has 147456 * 3
    // elements and takes 884736 bytes.
    v.bytes = part_elements * parts.size() * data_type_size(v.type);
    variables_.push_back(std::move(v));
  }

  void scalar(const std::string& to, std::int32_t value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    ModelVariable v;
    v.name = to;
    v.type = DataType::kInt32;
    v.bytes = 4;
    // The bytes are owned by buffers_, and moving a vector keeps its heap block, so the pointer
    // taken next survives later growth of the list.
    buffers_.push_back(std::move(bytes));
    v.data = buffers_.back().data();
    variables_.push_back(std::move(v));
  }

  void norm(const std::string& to, const std::string& from, std::int64_t d) {
    copy(to + "/gamma", from + ".weight", {d});
    copy(to + "/beta", from + ".bias", {d});
  }
  // The weight has one row per output, so stacking rows in fused() puts the outputs of several
  // projections side by side.
  void linear(const std::string& to, const std::string& from, std::int64_t out, std::int64_t in) {
    copy(to + "/weight", from + ".weight", {out, in});
    copy(to + "/bias", from + ".bias", {out});
  }
  // Query, key and value (or key and value) as one product; the key projection has no bias.
  void fused(const std::string& to, const std::string& from, bool with_query, std::int64_t d) {
    std::vector<std::string> w, b;
    if (with_query) {
      w.push_back(from + ".q_proj.weight");
      b.push_back(from + ".q_proj.bias");
    }
    w.push_back(from + ".k_proj.weight");
    // Holds the key's place in the bias so that its rows line up with the weight's: for query, key
    // and value of width 384, entries 384 to 767 are zero.
    b.push_back("");
    w.push_back(from + ".v_proj.weight");
    b.push_back(from + ".v_proj.bias");
    // A stored key bias would be ignored by the zeros above, so such a model is refused rather
    // than run with different results.
    if (find(prefix_ + from + ".k_proj.bias")) fail(dir_, prefix_ + from + ".k_proj.bias inesperado");
    stack(to + "/weight", w, {d, d});
    stack(to + "/bias", b, {d});
  }

  // Empties the converter into the model file. The shared pointer to the shards goes with it
  // because copied and stacked variables alike point into their mappings.
  std::unique_ptr<ModelFile> finish() {
    std::vector<const MappedFile*> mappings;
    for (const auto& f : shards_->files) mappings.push_back(f->mapping());
    return std::make_unique<ModelFile>(dir_, "WhisperSpec", std::move(variables_), std::move(buffers_), shards_,
                                       std::move(mappings));
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Shards> shards_;
  std::string prefix_;
  std::vector<ModelVariable> variables_;
  // Holds only the values made by scalar(); the weights stay in the shards.
  std::vector<std::vector<std::uint8_t>> buffers_;
};

// Reads a required integer within an inclusive range. The comparison is made in 64 bits before
// narrowing, and null, text or a fraction such as 80.0 is refused.
int number(const nlohmann::json& j, const std::filesystem::path& file, const char* key, int lo, int hi) {
  const auto it = j.find(key);
  if (it == j.end()) fail(file, std::string("sem \"") + key + "\"");
  if (!it->is_number_integer() || it->get<std::int64_t>() < lo || it->get<std::int64_t>() > hi)
    fail(file, std::string("\"") + key + "\" = " + it->dump() + " fora do intervalo aceito");
  return static_cast<int>(it->get<std::int64_t>());
}

// An absent or null key gives an empty list. Entries must be below the vocabulary size; -1 is
// accepted as well and kept as it is.
std::vector<int> token_list(const nlohmann::json& j, const std::filesystem::path& file, const char* key, int n_vocab) {
  std::vector<int> out;
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return out;
  if (!it->is_array()) fail(file, std::string("\"") + key + "\" não é uma lista");
  for (const auto& v : *it) {
    if (!v.is_number_integer() || v.get<std::int64_t>() < -1 || v.get<std::int64_t>() >= n_vocab)
      fail(file, std::string("\"") + key + "\" contém " + v.dump());
    out.push_back(static_cast<int>(v.get<std::int64_t>()));
  }
  return out;
}

// The feed-forward widths are kept beside the dimensions because config.json states them
// separately for encoder and decoder, and they need not be four times the model width.
struct Sizes {
  WhisperDims dims;
  int encoder_ffn = 0, decoder_ffn = 0;
};

Sizes read_sizes(const std::filesystem::path& dir) {
  const auto file = dir / "config.json";
  const auto j = read_json(file, true);
  // A missing key passes these three checks; only a stated value that differs from the supported
  // one is refused.
  if (j.contains("model_type") && j["model_type"] != "whisper")
    fail(file, "model_type " + j["model_type"].dump() + " não é whisper");
  if (j.value("activation_function", std::string("gelu")) != "gelu")
    fail(file, "ativação " + j["activation_function"].dump() + " não suportada");
  if (j.contains("scale_embedding") && j["scale_embedding"] != false) fail(file, "scale_embedding não suportado");
  Sizes s;
  WhisperDims& d = s.dims;
  d.n_mels = number(j, file, "num_mel_bins", 1, 512);
  d.n_vocab = number(j, file, "vocab_size", 1, 1 << 20);
  d.n_audio_ctx = number(j, file, "max_source_positions", 1, 1 << 16);
  d.n_text_ctx = number(j, file, "max_target_positions", 1, 1 << 16);
  // A single d_model serves both halves, so encoder and decoder widths are equal by construction.
  d.n_audio_state = d.n_text_state = number(j, file, "d_model", 1, 1 << 16);
  d.n_audio_head = number(j, file, "encoder_attention_heads", 1, 1024);
  d.n_text_head = number(j, file, "decoder_attention_heads", 1, 1024);
  d.n_audio_layer = number(j, file, "encoder_layers", 1, 1024);
  d.n_text_layer = number(j, file, "decoder_layers", 1, 1024);
  // The limit of 262144 is four times the largest accepted model width, 65536.
  s.encoder_ffn = number(j, file, "encoder_ffn_dim", 1, 1 << 18);
  s.decoder_ffn = number(j, file, "decoder_ffn_dim", 1, 1 << 18);
  // The width is split evenly among the heads, as in 384 / 6 = 64. Both head counts are at least 1
  // here, so the remainder is defined.
  if (d.n_audio_state % d.n_audio_head != 0 || d.n_text_state % d.n_text_head != 0)
    fail(file, "largura não divisível pelo número de cabeças");
  return s;
}

// What generation_config.json (else config.json, in older folders) says about decoding.
WhisperModelConfig read_generation(const std::filesystem::path& dir, const WhisperDims& d) {
  auto file = dir / "generation_config.json";
  auto j = read_json(file, false);
  // Covers a missing file and one holding just {}. The variable file changes along with the data
  // so that later errors name the file actually read.
  if (j.empty()) {
    file = dir / "config.json";
    j = read_json(file, true);
  }
  WhisperModelConfig c;
  c.suppress_ids = token_list(j, file, "suppress_tokens", d.n_vocab);
  c.suppress_ids_begin = token_list(j, file, "begin_suppress_tokens", d.n_vocab);
  if (const auto it = j.find("lang_to_id"); it != j.end() && it->is_object()) {
    for (const auto& [code, id] : it->items()) {
      if (!id.is_number_integer() || id.get<std::int64_t>() < 0 || id.get<std::int64_t>() >= d.n_vocab)
        fail(file, "lang_to_id[" + code + "] = " + id.dump());
      c.lang_ids.push_back(static_cast<int>(id.get<std::int64_t>()));
    }
    // The object is walked in order of language code, not of id, so the ids have to be sorted
    // afterwards.
    std::sort(c.lang_ids.begin(), c.lang_ids.end());
  } else if (d.n_vocab >= 51865) {
    // A vocabulary of 51865 or more is treated as multilingual and cannot do without language ids;
    // a smaller one continues with an empty list.
    fail(file, "modelo multilíngue sem \"lang_to_id\"");
  }
  // Listed pairs are (decoder layer, head), each checked against the decoder's sizes. Without a
  // list the fallback starts at layer n / 2, rounded down: 6 layers of 8 heads give layers 3 to 5,
  // 24 pairs. An empty list is taken as given and yields no heads.
  if (const auto it = j.find("alignment_heads"); it != j.end() && it->is_array()) {
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer() ||
          pair[0].get<std::int64_t>() < 0 || pair[0].get<std::int64_t>() >= d.n_text_layer ||
          pair[1].get<std::int64_t>() < 0 || pair[1].get<std::int64_t>() >= d.n_text_head)
        fail(file, "alignment_heads contém " + pair.dump());
      c.alignment_heads.emplace_back(static_cast<int>(pair[0].get<std::int64_t>()),
                                     static_cast<int>(pair[1].get<std::int64_t>()));
    }
  } else {
    // The decoder's second half, every head (as the converters do without a table).
    for (int l = d.n_text_layer / 2; l < d.n_text_layer; ++l)
      for (int h = 0; h < d.n_text_head; ++h) c.alignment_heads.emplace_back(l, h);
  }
  return c;
}

}  // namespace

// Looks only at which files exist and opens none of them, so a folder accepted here can still be
// rejected when read. File system errors count as absence.
bool is_transformers_whisper_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "config.json", ec) &&
         (std::filesystem::is_regular_file(dir / kSingleFile, ec) ||
          std::filesystem::is_regular_file(dir / kIndexFile, ec));
}

TransformersWhisperWeights read_transformers_whisper(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    throw std::runtime_error("Pasta de modelo não encontrada: " + dir.string());
  // Settings come before weights: the generation checks need the sizes, and a bad configuration is
  // reported without opening any shard.
  const Sizes sizes = read_sizes(dir);
  TransformersWhisperWeights out;
  out.dims = sizes.dims;
  out.config = read_generation(dir, sizes.dims);
  const WhisperDims& d = out.dims;
  Converter c(dir, open_shards(dir));

  const std::int64_t a = d.n_audio_state;
  c.copy("encoder/conv1/weight", "encoder.conv1.weight", {a, d.n_mels, 3});
  c.copy("encoder/conv1/bias", "encoder.conv1.bias", {a});
  c.copy("encoder/conv2/weight", "encoder.conv2.weight", {a, a, 3});
  c.copy("encoder/conv2/bias", "encoder.conv2.bias", {a});
  c.copy("encoder/position_encodings/encodings", "encoder.embed_positions.weight", {d.n_audio_ctx, a});
  c.scalar("encoder/num_heads", d.n_audio_head);
  for (int i = 0; i < d.n_audio_layer; ++i) {
    const std::string to = "encoder/layer_" + std::to_string(i);
    const std::string from = "encoder.layers." + std::to_string(i);
    c.norm(to + "/self_attention/layer_norm", from + ".self_attn_layer_norm", a);
    c.fused(to + "/self_attention/linear_0", from + ".self_attn", true, a);
    c.linear(to + "/self_attention/linear_1", from + ".self_attn.out_proj", a, a);
    c.norm(to + "/ffn/layer_norm", from + ".final_layer_norm", a);
    // fc1 widens to the configured feed-forward size and fc2 returns to the model width, so the
    // two shapes mirror each other.
    c.linear(to + "/ffn/linear_0", from + ".fc1", sizes.encoder_ffn, a);
    c.linear(to + "/ffn/linear_1", from + ".fc2", a, sizes.encoder_ffn);
  }
  c.norm("encoder/layer_norm", "encoder.layer_norm", a);

  const std::int64_t t = d.n_text_state;
  // The output projection is the token embedding (transformers ties proj_out to it).
  c.copy("decoder/embeddings/weight", "decoder.embed_tokens.weight", {d.n_vocab, t});
  // One learned row per text position, so the row count limits how long a decoded sequence can be.
  c.copy("decoder/position_encodings/encodings", "decoder.embed_positions.weight", {d.n_text_ctx, t});
  c.scalar("decoder/num_heads", d.n_text_head);
  for (int i = 0; i < d.n_text_layer; ++i) {
    const std::string to = "decoder/layer_" + std::to_string(i);
    const std::string from = "decoder.layers." + std::to_string(i);
    c.norm(to + "/self_attention/layer_norm", from + ".self_attn_layer_norm", t);
    c.fused(to + "/self_attention/linear_0", from + ".self_attn", true, t);
    c.linear(to + "/self_attention/linear_1", from + ".self_attn.out_proj", t, t);
    c.norm(to + "/attention/layer_norm", from + ".encoder_attn_layer_norm", t);
    // The query works on decoder states and stays separate; key and value both work on encoder
    // output and are joined in the next call into a weight of 2t by t.
    c.linear(to + "/attention/linear_0", from + ".encoder_attn.q_proj", t, t);
    c.fused(to + "/attention/linear_1", from + ".encoder_attn", false, t);
    c.linear(to + "/attention/linear_2", from + ".encoder_attn.out_proj", t, t);
    c.norm(to + "/ffn/layer_norm", from + ".final_layer_norm", t);
    c.linear(to + "/ffn/linear_0", from + ".fc1", sizes.decoder_ffn, t);
    c.linear(to + "/ffn/linear_1", from + ".fc2", t, sizes.decoder_ffn);
  }
  c.norm("decoder/layer_norm", "decoder.layer_norm", t);
  out.file = c.finish();
  return out;
}

}  // namespace asr
