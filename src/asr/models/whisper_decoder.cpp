#include "asr/models/whisper_decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace asr {

WhisperDecoder::WhisperDecoder(const ModelFile& file, bool int8, bool native_int8)
    : heads_(static_cast<int>(file.scalar_int("decoder/num_heads", 8))),
      embeddings_(file, "decoder/embeddings", int8, native_int8),
      output_norm_(file, "decoder/layer_norm") {
  d_ = embeddings_.in_features();
  const ModelVariable& pos = file.get("decoder/position_encodings/encodings");
  if (pos.rank() != 2 || pos.dim(1) != d_ || heads_ <= 0 || d_ % heads_ != 0 || output_norm_.dim() != d_)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() +
                             " (decodificador com dimensões incompatíveis)");
  positions_rows_ = pos.dim(0);
  positions_ = file.to_float(pos.name);
  for (int i = 0; file.has("decoder/layer_" + std::to_string(i) + "/ffn/linear_0/weight"); ++i)
    layers_.emplace_back(file, "decoder/layer_" + std::to_string(i), heads_, int8, native_int8);
  if (layers_.empty())
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (decodificador sem camadas)");
}

std::vector<WhisperDecoder::CrossKeysValues> WhisperDecoder::cross_keys_values(Workspace& ws, const float* encoded,
                                                                               std::int64_t frames) const {
  std::vector<CrossKeysValues> kv(layers_.size());
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    kv[l].keys_t.resize(static_cast<std::size_t>(frames * d_));
    kv[l].values.resize(static_cast<std::size_t>(frames * d_));
    layers_[l].cross_keys_values(ws, encoded, frames, kv[l].keys_t.data(), kv[l].values.data());
  }
  return kv;
}

void WhisperDecoder::forward(Workspace& ws, const int* tokens, std::int64_t batch, std::int64_t rows,
                             const std::vector<DecoderCache>& caches, const std::vector<CrossKeysValues>& cross,
                             std::int64_t frames, std::int64_t logits_row, std::vector<float>& logits,
                             const std::vector<CrossAttentionCapture>* captures) const {
  const std::int64_t m = batch * rows;
  const std::int64_t past = caches.empty() ? 0 : caches[0].past;
  float* x = grown(ws.states, m * d_);
  for (std::int64_t b = 0; b < batch; ++b) {
    for (std::int64_t t = 0; t < rows; ++t) {
      const std::int64_t r = b * rows + t;
      float* xr = x + r * d_;
      embeddings_.weight_row(tokens[r], xr);
      const float* p = positions_.data() + (past + t) * d_;
      for (std::int64_t i = 0; i < d_; ++i) xr[i] += p[i];
    }
  }
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const CrossAttentionCapture* capture = nullptr;
    if (captures != nullptr && l < captures->size() && !(*captures)[l].heads.empty()) capture = &(*captures)[l];
    layers_[l].forward(ws, x, batch, rows, caches[l], cross[l].keys_t.data(), cross[l].values.data(), frames, capture);
  }

  const std::int64_t out_rows = logits_row != kAllRows && rows > 1 ? batch : m;
  float* selected = grown(ws.selected, out_rows * d_);
  if (out_rows != m) {
    for (std::int64_t b = 0; b < batch; ++b)
      std::memcpy(selected + b * d_, x + (b * rows + logits_row) * d_, static_cast<std::size_t>(d_) * sizeof(float));
    output_norm_.forward(selected, selected, out_rows);
  } else {
    output_norm_.forward(x, selected, out_rows);
  }
  logits.resize(static_cast<std::size_t>(out_rows * vocabulary()));
  embeddings_.forward(ws, selected, out_rows, logits.data(), {});
}

}  // namespace asr
