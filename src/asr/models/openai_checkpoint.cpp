/*
 * Turns an OpenAI Whisper checkpoint into a ModelFile whose variables carry "encoder/..." and
 * "decoder/..." names. The sizes are read from "dims" and range-checked first, because the shape
 * expected of each tensor is built from them. The converter then collects variables one by one,
 * each pointing either into the checkpoint's storage or into a buffer the converter owns. finish()
 * hands variables, buffers and a shared pointer to the checkpoint to the ModelFile, so it has to
 * be the last call.
 */
#include "asr/models/openai_checkpoint.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/primitives/torch_checkpoint.h"

namespace asr {

namespace {

class Converter {
 public:
  Converter(std::shared_ptr<const TorchCheckpoint> ckpt) : ckpt_(std::move(ckpt)) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("Checkpoint OpenAI Whisper inválido: " + ckpt_->path().string() + " (" + why + ")");
  }

  // Looks a tensor up and insists on the exact shape, rank included, so the copying code below can
  // compute sizes without further checks. A mismatch is reported with the extents joined by "x":
  // {384, 80, 3} prints as 384x80x3.
  const CheckpointTensor& tensor(const std::string& name, std::vector<std::int64_t> shape) const {
    const CheckpointTensor* t = ckpt_->find(name);
    if (t == nullptr) fail("tensor ausente: " + name);
    if (t->shape != shape) {
      std::string got, want;
      for (auto d : t->shape) got += (got.empty() ? "" : "x") + std::to_string(d);
      for (auto d : shape) want += (want.empty() ? "" : "x") + std::to_string(d);
      fail(name + " tem forma " + got + ", esperada " + want);
    }
    return *t;
  }

  // One variable from one tensor (a view into the file when it is stored in row-major order).
  void copy(const std::string& to, const std::string& from, std::vector<std::int64_t> shape) {
    const CheckpointTensor& t = tensor(from, shape);
    ModelVariable v;
    v.name = to;
    v.shape = t.shape;
    v.type = t.type;
    v.bytes = static_cast<std::size_t>(t.elements()) * data_type_size(t.type);
    if (t.contiguous()) {
      // The offset counts elements, not bytes, hence the scaling: offset 10 in a float32 storage
      // starts at byte 40.
      v.data = t.storage + static_cast<std::size_t>(t.offset) * data_type_size(t.type);
    } else {
      // A tensor with another stride order is rewritten in row-major order into an owned buffer.
      // Growth of buffers_ moves the inner vectors but not their heap blocks, so data pointers
      // taken earlier stay valid.
      buffers_.push_back(t.contiguous_bytes());
      v.data = buffers_.back().data();
    }
    variables_.push_back(std::move(v));
  }

  // Rows of several tensors stacked into one variable; an empty source name stands for zeros.
  void stack(const std::string& to, const std::vector<std::string>& from, std::vector<std::int64_t> part_shape) {
    std::vector<const CheckpointTensor*> parts;
    // The first named part decides the type; float32 remains only if every part stands for zeros.
    DataType type = DataType::kFloat32;
    bool typed = false;
    for (const auto& name : from) {
      parts.push_back(name.empty() ? nullptr : &tensor(name, part_shape));
      if (parts.back() && !typed) {
        type = parts.back()->type;
        typed = true;
      }
    }
    // Parts are joined byte by byte without conversion, so a mix of types would give a variable
    // whose single type is wrong for some rows.
    for (const auto* p : parts)
      if (p && p->type != type) fail(to + ": partes com tipos diferentes");
    std::int64_t part_elements = 1;
    for (auto d : part_shape) part_elements *= d;
    const std::size_t part_bytes = static_cast<std::size_t>(part_elements) * data_type_size(type);
    // The buffer starts zeroed, so the loop below can skip a part without a source and still leave
    // its rows at zero.
    std::vector<std::uint8_t> out(part_bytes * parts.size(), 0);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i]) {
        const auto bytes = parts[i]->contiguous_bytes();
        // In row-major order, stacking along the first axis is plain concatenation, so part i
        // begins at i * part_bytes.
        std::memcpy(out.data() + i * part_bytes, bytes.data(), part_bytes);
      }
    ModelVariable v;
    v.name = to;
    v.shape = part_shape;
    // Only the first extent grows: three parts of 384x384 become 1152x384, and three biases of 384
    // become 1152.
    v.shape[0] *= static_cast<std::int64_t>(parts.size());
    v.type = type;
    v.bytes = out.size();
    buffers_.push_back(std::move(out));
    v.data = buffers_.back().data();
    variables_.push_back(std::move(v));
  }

  // Stores a number the checkpoint keeps in "dims" rather than as a tensor. The variable is given
  // no shape, and its four bytes live in buffers_ because the local value is gone on return.
  void scalar(const std::string& to, std::int32_t value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    ModelVariable v;
    v.name = to;
    v.type = DataType::kInt32;
    v.bytes = 4;
    buffers_.push_back(std::move(bytes));
    v.data = buffers_.back().data();
    variables_.push_back(std::move(v));
  }

  void norm(const std::string& to, const std::string& from, std::int64_t d) {
    copy(to + "/gamma", from + ".weight", {d});
    copy(to + "/beta", from + ".bias", {d});
  }
  // Weights have one row per output and one column per input, which is why fused() can join
  // projections by stacking rows.
  void linear(const std::string& to, const std::string& from, std::int64_t out, std::int64_t in) {
    copy(to + "/weight", from + ".weight", {out, in});
    copy(to + "/bias", from + ".bias", {out});
  }
  // Query, key and value (or only key and value) as one product; the key has no bias.
  void fused(const std::string& to, const std::string& from, bool with_query, std::int64_t d) {
    std::vector<std::string> w, b;
    if (with_query) {
      w.push_back(from + ".query.weight");
      b.push_back(from + ".query.bias");
    }
    w.push_back(from + ".key.weight");
    // The empty name keeps the bias rows in step with the weight rows: with a query and d = 384,
    // entries 384 to 767 of the bias belong to the key and are zero.
    b.push_back("");
    w.push_back(from + ".value.weight");
    b.push_back(from + ".value.bias");
    // A key bias in the file would otherwise be replaced by zeros without notice and change the
    // results, so its presence is an error.
    if (ckpt_->find(from + ".key.bias")) fail(from + ".key.bias inesperado");
    stack(to + "/weight", w, {d, d});
    stack(to + "/bias", b, {d});
  }

  // Moves the collected variables and buffers out, leaving the converter empty. The checkpoint
  // pointer goes along because variables made from contiguous tensors point into its storage.
  std::unique_ptr<ModelFile> finish() {
    return std::make_unique<ModelFile>(ckpt_->path(), "WhisperSpec", std::move(variables_), std::move(buffers_), ckpt_,
                                       std::vector<const MappedFile*>{&ckpt_->mapping()});
  }

  std::shared_ptr<const TorchCheckpoint> ckpt_;
  std::vector<ModelVariable> variables_;
  std::vector<std::vector<std::uint8_t>> buffers_;
};

WhisperDims dims_of(const Converter& c) {
  WhisperDims d;
  const auto& dims = c.ckpt_->dims();
  // Checks the 64-bit value against an inclusive range before narrowing it to int, so an oversized
  // number is refused instead of wrapping.
  auto dim = [&](const char* key, int& field, std::int64_t lo, std::int64_t hi) {
    const auto it = dims.find(key);
    if (it == dims.end()) c.fail(std::string("dims sem '") + key + "'");
    if (it->second < lo || it->second > hi)
      c.fail(std::string("dims['") + key + "'] = " + std::to_string(it->second) + " fora do intervalo aceito");
    field = static_cast<int>(it->second);
  };
  dim("n_mels", d.n_mels, 1, 512);
  dim("n_vocab", d.n_vocab, 1, 1 << 20);
  dim("n_audio_ctx", d.n_audio_ctx, 1, 1 << 16);
  dim("n_audio_state", d.n_audio_state, 1, 1 << 16);
  dim("n_audio_head", d.n_audio_head, 1, 1024);
  dim("n_audio_layer", d.n_audio_layer, 1, 1024);
  dim("n_text_ctx", d.n_text_ctx, 1, 1 << 16);
  dim("n_text_state", d.n_text_state, 1, 1 << 16);
  dim("n_text_head", d.n_text_head, 1, 1024);
  dim("n_text_layer", d.n_text_layer, 1, 1024);
  // Cross-attention keys and values are loaded below as square t by t projections applied to
  // encoder output, which works only if both sides have one width.
  if (d.n_audio_state != d.n_text_state) c.fail("codificador e decodificador com larguras diferentes");
  // Each head takes an equal slice of the width, for example 384 / 6 = 64. The lower bound of 1 on
  // the head counts has already ruled out a division by zero.
  if (d.n_audio_state % d.n_audio_head != 0 || d.n_text_state % d.n_text_head != 0)
    c.fail("largura não divisível pelo número de cabeças");
  return d;
}

std::shared_ptr<const TorchCheckpoint> open_checkpoint(const std::filesystem::path& path) {
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("Checkpoint não encontrado: " + path.string());
  return std::make_shared<const TorchCheckpoint>(path, "model_state_dict", "dims");
}

}  // namespace

// Runs the same range and consistency checks as a full read, but looks up no tensor.
WhisperDims read_openai_checkpoint_dims(const std::filesystem::path& path) {
  return dims_of(Converter(open_checkpoint(path)));
}

OpenAiCheckpointWeights read_openai_checkpoint(const std::filesystem::path& path) {
  Converter c(open_checkpoint(path));
  OpenAiCheckpointWeights out;
  out.dims = dims_of(c);
  const WhisperDims& d = out.dims;
  const std::int64_t a = d.n_audio_state;
  // Both convolutions have a kernel of 3; the first maps mel bands to the model width and the
  // second keeps that width.
  c.copy("encoder/conv1/weight", "encoder.conv1.weight", {a, d.n_mels, 3});
  c.copy("encoder/conv1/bias", "encoder.conv1.bias", {a});
  c.copy("encoder/conv2/weight", "encoder.conv2.weight", {a, a, 3});
  c.copy("encoder/conv2/bias", "encoder.conv2.bias", {a});
  c.copy("encoder/position_encodings/encodings", "encoder.positional_embedding", {d.n_audio_ctx, a});
  c.scalar("encoder/num_heads", d.n_audio_head);
  for (int i = 0; i < d.n_audio_layer; ++i) {
    const std::string to = "encoder/layer_" + std::to_string(i);
    const std::string from = "encoder.blocks." + std::to_string(i);
    c.norm(to + "/self_attention/layer_norm", from + ".attn_ln", a);
    c.fused(to + "/self_attention/linear_0", from + ".attn", true, a);
    c.linear(to + "/self_attention/linear_1", from + ".attn.out", a, a);
    c.norm(to + "/ffn/layer_norm", from + ".mlp_ln", a);
    // The inner feed-forward width is not in "dims"; it is taken as four times the model width, so
    // 384 needs 1536, and a file that differs fails the shape check.
    c.linear(to + "/ffn/linear_0", from + ".mlp.0", 4 * a, a);
    c.linear(to + "/ffn/linear_1", from + ".mlp.2", a, 4 * a);
  }
  c.norm("encoder/layer_norm", "encoder.ln_post", a);

  const std::int64_t t = d.n_text_state;
  c.copy("decoder/embeddings/weight", "decoder.token_embedding.weight", {d.n_vocab, t});
  c.copy("decoder/position_encodings/encodings", "decoder.positional_embedding", {d.n_text_ctx, t});
  c.scalar("decoder/num_heads", d.n_text_head);
  for (int i = 0; i < d.n_text_layer; ++i) {
    const std::string to = "decoder/layer_" + std::to_string(i);
    const std::string from = "decoder.blocks." + std::to_string(i);
    c.norm(to + "/self_attention/layer_norm", from + ".attn_ln", t);
    c.fused(to + "/self_attention/linear_0", from + ".attn", true, t);
    c.linear(to + "/self_attention/linear_1", from + ".attn.out", t, t);
    c.norm(to + "/attention/layer_norm", from + ".cross_attn_ln", t);
    // The query comes from the decoder state while key and value come from the encoder output, so
    // the query stays a product of its own and only the other two are fused, giving a weight of 2t
    // by t.
    c.linear(to + "/attention/linear_0", from + ".cross_attn.query", t, t);
    c.fused(to + "/attention/linear_1", from + ".cross_attn", false, t);
    c.linear(to + "/attention/linear_2", from + ".cross_attn.out", t, t);
    c.norm(to + "/ffn/layer_norm", from + ".mlp_ln", t);
    c.linear(to + "/ffn/linear_0", from + ".mlp.0", 4 * t, t);
    c.linear(to + "/ffn/linear_1", from + ".mlp.2", t, 4 * t);
  }
  c.norm("decoder/layer_norm", "decoder.ln", t);
  out.file = c.finish();
  return out;
}

}  // namespace asr
