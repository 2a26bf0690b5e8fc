#include "asr/layers/decoder_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace asr {

DecoderLayer::DecoderLayer(const ModelFile& file, const std::string& scope, int heads, bool int8, bool native_int8)
    : heads_(heads),
      self_norm_(file, scope + "/self_attention/layer_norm"),
      cross_norm_(file, scope + "/attention/layer_norm"),
      ffn_norm_(file, scope + "/ffn/layer_norm"),
      self_qkv_(file, scope + "/self_attention/linear_0", int8, native_int8),
      self_out_(file, scope + "/self_attention/linear_1", int8, native_int8),
      cross_q_(file, scope + "/attention/linear_0", int8, native_int8),
      cross_kv_(file, scope + "/attention/linear_1", int8, native_int8),
      cross_out_(file, scope + "/attention/linear_2", int8, native_int8),
      ffn_in_(file, scope + "/ffn/linear_0", int8, native_int8),
      ffn_out_(file, scope + "/ffn/linear_1", int8, native_int8) {
  d_ = self_norm_.dim();
  if (self_qkv_.out_features() != 3 * d_ || cross_kv_.out_features() != 2 * d_ || cross_q_.out_features() != d_ ||
      d_ % heads_ != 0 || ffn_out_.out_features() != d_)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + scope +
                             " com dimensões incompatíveis)");
}

void DecoderLayer::cross_keys_values(Workspace& ws, const float* encoded, std::int64_t frames, float* keys_t,
                                     float* values) const {
  float* kv = grown(ws.hidden, frames * 2 * d_);
  cross_kv_.forward(ws, encoded, frames, kv, {});
  ops::Attention::pack_keys_values({kv, 2 * d_}, {kv + d_, 2 * d_}, frames, heads_, static_cast<int>(d_ / heads_),
                                   keys_t, values);
}

void DecoderLayer::capture_scores(const CrossAttentionCapture& capture, const float* queries, std::int64_t rows,
                                  const float* keys_t, std::int64_t frames, int head_dim, float scale) const {
  const std::int64_t kept = std::min(capture.frames, frames);
  const auto n_heads = static_cast<std::int64_t>(capture.heads.size());
#pragma omp parallel for collapse(2) schedule(static) if (n_heads * rows * kept * head_dim > 65536)
  for (std::int64_t i = 0; i < n_heads; ++i) {
    for (std::int64_t t = 0; t < rows; ++t) {
      const int h = capture.heads[static_cast<std::size_t>(i)];
      const float* q = queries + t * d_ + static_cast<std::int64_t>(h) * head_dim;
      const float* kt = keys_t + static_cast<std::int64_t>(h) * head_dim * frames;
      float* out = capture.scores + (i * rows + t) * capture.frames;
      std::fill(out, out + kept, 0.0f);
      for (int c = 0; c < head_dim; ++c) {
        const float qc = q[c] * scale;
        const float* kr = kt + static_cast<std::int64_t>(c) * frames;
#pragma omp simd
        for (std::int64_t j = 0; j < kept; ++j) out[j] += qc * kr[j];
      }
    }
  }
}

void DecoderLayer::forward(Workspace& ws, float* x, std::int64_t batch, std::int64_t rows, const DecoderCache& cache,
                           const float* cross_keys_t, const float* cross_values, std::int64_t frames,
                           const CrossAttentionCapture* capture) const {
  const std::int64_t d = d_;
  const std::int64_t m = batch * rows;
  const int head_dim = static_cast<int>(d / heads_);
  const float scale = 1.0f / std::sqrt(static_cast<float>(head_dim));
  ws.reserve_block(m, d, ffn_in_.out_features());

  // Masked self-attention.
  self_norm_.forward(x, ws.normed.data(), m);
  self_qkv_.forward(ws, ws.normed.data(), m, ws.qkv.data(), {});
  for (std::int64_t b = 0; b < batch; ++b) {
    for (std::int64_t t = 0; t < rows; ++t) {
      const float* row = ws.qkv.data() + (b * rows + t) * 3 * d;
      const std::int64_t at = b * cache.batch_stride + (cache.past - cache.shared + t) * d;
      std::memcpy(cache.keys + at, row + d, static_cast<std::size_t>(d) * sizeof(float));
      std::memcpy(cache.values + at, row + 2 * d, static_cast<std::size_t>(d) * sizeof(float));
    }
  }
  const ops::CachedKeysValues past{cache.shared_keys, cache.shared_values, cache.shared,
                                   cache.keys,        cache.values,        cache.batch_stride};
  ops::Attention::causal_cached(ws.qkv.data(), 3 * d, batch, rows, past, cache.past, heads_, head_dim, scale,
                                ws.context.data(), d, ws.attention_rows);
  self_out_.forward(ws, ws.context.data(), m, x, {.gelu = false, .accumulate = true});

  // Attention over the encoded window (shared by every hypothesis).
  cross_norm_.forward(x, ws.normed.data(), m);
  cross_q_.forward(ws, ws.normed.data(), m, ws.qkv.data(), {});
  if (capture != nullptr) capture_scores(*capture, ws.qkv.data(), m, cross_keys_t, frames, head_dim, scale);
  ws.attention.full_packed(ws.matmul, {ws.qkv.data(), d}, m, cross_keys_t, cross_values, frames, heads_, head_dim,
                           scale, ws.context.data(), d);
  cross_out_.forward(ws, ws.context.data(), m, x, {.gelu = false, .accumulate = true});

  // Feed-forward.
  ffn_norm_.forward(x, ws.normed.data(), m);
  ffn_in_.forward(ws, ws.normed.data(), m, ws.hidden.data(), {.gelu = true, .accumulate = false});
  ffn_out_.forward(ws, ws.hidden.data(), m, x, {.gelu = false, .accumulate = true});
}

}  // namespace asr
