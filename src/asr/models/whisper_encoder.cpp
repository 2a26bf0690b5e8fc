#include "asr/models/whisper_encoder.h"

#include <stdexcept>
#include <string>

namespace asr {

namespace {

int count_layers(const ModelFile& file, const std::string& prefix) {
  int n = 0;
  while (file.has(prefix + std::to_string(n) + "/ffn/linear_0/weight")) ++n;
  return n;
}

}  // namespace

WhisperEncoder::WhisperEncoder(const ModelFile& file, bool int8, bool native_int8)
    : heads_(static_cast<int>(file.scalar_int("encoder/num_heads", 8))),
      conv1_(file, "encoder/conv1", 1, 1),
      conv2_(file, "encoder/conv2", 2, 1),
      output_norm_(file, "encoder/layer_norm") {
  const ModelVariable& pos = file.get("encoder/position_encodings/encodings");
  if (pos.rank() != 2 || pos.dim(1) != conv2_.out_channels() || conv2_.in_channels() != conv1_.out_channels() ||
      heads_ <= 0)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() +
                             " (codificador com dimensões incompatíveis)");
  positions_rows_ = pos.dim(0);
  positions_ = file.to_float(pos.name);
  const int n = count_layers(file, "encoder/layer_");
  if (n == 0)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (codificador sem camadas)");
  layers_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    layers_.emplace_back(file, "encoder/layer_" + std::to_string(i), heads_, int8, native_int8);
}

void WhisperEncoder::forward(Workspace& ws, const float* mel, std::int64_t n_frames, float* out,
                             const Interrupt& interrupt) const {
  const std::int64_t d = dim();
  const std::int64_t t1 = conv1_.output_length(n_frames);
  const std::int64_t t2 = conv2_.output_length(t1);
  if (t2 != positions_rows_)
    throw std::invalid_argument("Janela de áudio inválida: esperados " + std::to_string(2 * positions_rows_) +
                                " quadros, recebidos " + std::to_string(n_frames));
  float* conv_out = grown(ws.states, t1 * d);
  conv1_.forward_gelu(ws, mel, n_frames, /*channels_first=*/true, conv_out);
  conv2_.forward_gelu(ws, conv_out, t1, /*channels_first=*/false, out);
  const std::int64_t total = t2 * d;
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < total; ++i) out[i] += positions_[static_cast<std::size_t>(i)];
  for (const auto& layer : layers_) {
    ask(interrupt);
    layer.forward(ws, out, t2);
  }
  output_norm_.forward(out, out, t2);
}

}  // namespace asr
