/*
 * Compares the variables of a model file with the shapes its own dimensions imply. A few anchor
 * variables supply the dimensions, and Checker's tests hold the rest to them. The encoder goes
 * first, since the width read from its first convolution is also imposed on the decoder. Every
 * mismatch found ends in Checker::fail, which throws, so dimensions are returned only when all
 * comparisons passed. Weight values are not examined.
 */
#include "asr/models/whisper_layout.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "asr/features/log_mel_spectrogram.h"

namespace asr {

namespace {

using Shape = std::vector<std::int64_t>;

constexpr std::int64_t kKernel = 3;  // both convolutions
// Encoder positions of one window: the second convolution halves the window's frames.
constexpr std::int64_t kAudioPositions = LogMelSpectrogram::kChunkFrames / 2;
// WhisperDims stores int, so anchor refuses anything larger and the narrowing casts in check lose
// nothing.
constexpr std::int64_t kMaxDimension = std::numeric_limits<int>::max();

// Text for error messages: {512, 80, 3} gives "[512, 80, 3]", and an empty shape gives "[]".
std::string shape_text(const Shape& shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

// The tests used by check, bound to one file. It keeps a reference, so the file must outlive it.
class Checker {
 public:
  explicit Checker(const ModelFile& file) : file_(file) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("Arquivo de modelo inválido: " + file_.path().string() + " (" + what + ")");
  }

  // A variable whose dimensions are read, not compared: its rank, and no dimension zero.
  const ModelVariable& anchor(const std::string& name, int rank) const {
    const ModelVariable& v = file_.get(name);
    // The rank comes first: callers index dim(0) and dim(1) of the result without testing again.
    if (v.rank() != rank)
      fail(name + " tem forma " + shape_text(v.shape) + ", esperadas " + std::to_string(rank) + " dimensões");
    for (const auto d : v.shape)
      if (d <= 0 || d > kMaxDimension) fail(name + " tem forma " + shape_text(v.shape) + ", com dimensão inválida");
    return v;
  }

  // Rank and order both count: [80, 512] does not pass for [512, 80].
  void same(const ModelVariable& v, const Shape& expected) const {
    if (v.shape != expected) fail(v.name + " tem forma " + shape_text(v.shape) + ", esperada " + shape_text(expected));
  }

  void expect(const std::string& name, const Shape& expected) const { same(file_.get(name), expected); }

  // A weight matrix (or kernel) [out, ...], with its scales when stored as int8, and its bias
  // when there is one.
  void weights(const std::string& scope, const Shape& expected, bool bias_required) const {
    const ModelVariable& w = file_.get(scope + "/weight");
    same(w, expected);
    // The float types need no companion variable; int8 values mean nothing without their scale, so
    // that is checked too.
    switch (w.type) {
      case DataType::kFloat32:
      case DataType::kFloat16:
      case DataType::kBFloat16: break;
      case DataType::kInt8: {
        const ModelVariable& scale = file_.get(scope + "/weight_scale");
        // Either one scale per output row or a single one for the whole matrix: a [1536, 512]
        // weight takes a scale of shape [1536] or one of any shape holding one element.
        if (scale.shape != Shape{expected[0]} && scale.elements() != 1)
          fail(scale.name + " tem forma " + shape_text(scale.shape) + ", esperada " + shape_text({expected[0]}));
        break;
      }
      default:
        fail(w.name + " é " + data_type_name(w.type) + "; os pesos são lidos em float32, float16, bfloat16 ou int8");
    }
    // An optional bias may be absent, but one that is present must still have one value per
    // output.
    if (bias_required)
      expect(scope + "/bias", {expected[0]});
    else if (const ModelVariable* b = file_.find(scope + "/bias"))
      same(*b, {expected[0]});
  }

  void norm(const std::string& scope, std::int64_t d) const {
    expect(scope + "/gamma", {d});
    expect(scope + "/beta", {d});
  }

  // Reads the count with the same fallback, 8, as WhisperEncoder's constructor.
  int heads(const std::string& name, std::int64_t d) const {
    const std::int64_t heads = file_.scalar_int(name, 8);
    // The sign test comes first so that the remainder never divides by zero. A width of 512 passes
    // with 8 heads and fails with 7. A count that divides d is at most d, so it fits in an int.
    if (heads <= 0 || d % heads != 0)
      fail(name + " = " + std::to_string(heads) + ", que não divide a largura " + std::to_string(d));
    return static_cast<int>(heads);
  }

  // Layers numbered 0, 1, ... up to the first missing one; a variable of a later layer means a
  // gap in the numbering.
  int layers(const std::string& stack) const {
    const std::string prefix = stack + "/layer_";
    int n = 0;
    while (file_.has(prefix + std::to_string(n) + "/ffn/linear_0/weight")) ++n;
    if (n == 0) fail(stack + " sem camadas");
    // Second pass, over all names: with layers 0, 1 and 3 the count above is 2, and any variable
    // of layer 3 is refused here instead of being silently ignored.
    for (const auto& name : file_.names()) {
      if (name.rfind(prefix, 0) != 0) continue;
      const std::size_t end = name.find('/', prefix.size());
      // Without a following slash `end` is npos, and the length is still large enough to take the
      // rest of the name.
      const std::string index = name.substr(prefix.size(), end - prefix.size());
      if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) continue;  // layer_norm
      // The length is tested before std::stoi, which would throw its own exception, without the
      // file's name, on a number too long for int.
      if (index.size() > 6 || std::stoi(index) >= n)
        fail(name + " pertence a uma camada fora da sequência de " + std::to_string(n) + " camadas");
    }
    return n;
  }

 private:
  const ModelFile& file_;
};

}  // namespace

WhisperDims WhisperLayout::check(const ModelFile& file) {
  const Checker c(file);
  WhisperDims dims;

  // The kernel is [out, in, width]: its first dimension is the model width and its second the
  // number of mel bands.
  const ModelVariable& conv1 = c.anchor("encoder/conv1/weight", 3);
  const std::int64_t d = conv1.dim(0);
  dims.n_mels = static_cast<int>(conv1.dim(1));
  dims.n_audio_state = dims.n_text_state = static_cast<int>(d);

  // Encoder.
  c.weights("encoder/conv1", {d, dims.n_mels, kKernel}, true);
  c.weights("encoder/conv2", {d, d, kKernel}, true);
  // The number of positions is fixed by the window length, not read from the file, so a model made
  // for another window is refused.
  c.expect("encoder/position_encodings/encodings", {kAudioPositions, d});
  dims.n_audio_ctx = static_cast<int>(kAudioPositions);
  dims.n_audio_head = c.heads("encoder/num_heads", d);
  dims.n_audio_layer = c.layers("encoder");
  // Read after c.layers, which has already established that layer 0 has this weight. Its width
  // then binds every later layer.
  const std::int64_t encoder_ffn = c.anchor("encoder/layer_0/ffn/linear_0/weight", 2).dim(0);
  for (int i = 0; i < dims.n_audio_layer; ++i) {
    const std::string layer = "encoder/layer_" + std::to_string(i);
    c.norm(layer + "/self_attention/layer_norm", d);
    // Queries, keys and values come from one joint matrix, hence three times the width: [1536,
    // 512] when d is 512.
    c.weights(layer + "/self_attention/linear_0", {3 * d, d}, false);
    c.weights(layer + "/self_attention/linear_1", {d, d}, false);
    c.norm(layer + "/ffn/layer_norm", d);
    c.weights(layer + "/ffn/linear_0", {encoder_ffn, d}, false);
    c.weights(layer + "/ffn/linear_1", {d, encoder_ffn}, false);
  }
  c.norm("encoder/layer_norm", d);

  // Decoder.
  const ModelVariable& embeddings = c.anchor("decoder/embeddings/weight", 2);
  dims.n_vocab = static_cast<int>(embeddings.dim(0));
  // The row count was just read from this variable; what this adds is the width, the stored type,
  // the int8 scale and any bias.
  c.weights("decoder/embeddings", {dims.n_vocab, d}, false);
  // A separate output projection is optional, since the decoder computes logits with the
  // embeddings. If present, it must have their shape.
  if (const ModelVariable* projection = file.find("decoder/projection/weight")) c.same(*projection, {dims.n_vocab, d});
  dims.n_text_ctx = static_cast<int>(c.anchor("decoder/position_encodings/encodings", 2).dim(0));
  // The anchor accepted any width; this ties it to d.
  c.expect("decoder/position_encodings/encodings", {dims.n_text_ctx, d});
  dims.n_text_head = c.heads("decoder/num_heads", d);
  dims.n_text_layer = c.layers("decoder");
  const std::int64_t decoder_ffn = c.anchor("decoder/layer_0/ffn/linear_0/weight", 2).dim(0);
  for (int i = 0; i < dims.n_text_layer; ++i) {
    const std::string layer = "decoder/layer_" + std::to_string(i);
    c.norm(layer + "/self_attention/layer_norm", d);
    c.weights(layer + "/self_attention/linear_0", {3 * d, d}, false);
    c.weights(layer + "/self_attention/linear_1", {d, d}, false);
    c.norm(layer + "/attention/layer_norm", d);
    c.weights(layer + "/attention/linear_0", {d, d}, false);
    // Keys and values of the encoded window share this matrix, hence 2 * d, while the queries have
    // linear_0 to themselves.
    c.weights(layer + "/attention/linear_1", {2 * d, d}, false);
    c.weights(layer + "/attention/linear_2", {d, d}, false);
    c.norm(layer + "/ffn/layer_norm", d);
    c.weights(layer + "/ffn/linear_0", {decoder_ffn, d}, false);
    c.weights(layer + "/ffn/linear_1", {d, decoder_ffn}, false);
  }
  c.norm("decoder/layer_norm", d);
  return dims;
}

}  // namespace asr
