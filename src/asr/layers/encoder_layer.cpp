#include "asr/layers/encoder_layer.h"

#include <cmath>
#include <stdexcept>

namespace asr {

EncoderLayer::EncoderLayer(const ModelFile& file, const std::string& scope, int heads, bool int8, bool native_int8)
    : heads_(heads),
      attention_norm_(file, scope + "/self_attention/layer_norm"),
      ffn_norm_(file, scope + "/ffn/layer_norm"),
      qkv_(file, scope + "/self_attention/linear_0", int8, native_int8),
      out_(file, scope + "/self_attention/linear_1", int8, native_int8),
      ffn_in_(file, scope + "/ffn/linear_0", int8, native_int8),
      ffn_out_(file, scope + "/ffn/linear_1", int8, native_int8) {
  d_ = attention_norm_.dim();
  if (qkv_.out_features() != 3 * d_ || out_.in_features() != d_ || d_ % heads_ != 0 || ffn_in_.in_features() != d_ ||
      ffn_out_.out_features() != d_)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + scope +
                             " com dimensões incompatíveis)");
}

void EncoderLayer::forward(Workspace& ws, float* x, std::int64_t frames) const {
  const std::int64_t d = d_;
  const int head_dim = static_cast<int>(d / heads_);
  ws.reserve_block(frames, d, ffn_in_.out_features());

  attention_norm_.forward(x, ws.normed.data(), frames);
  qkv_.forward(ws, ws.normed.data(), frames, ws.qkv.data(), {});
  const float* qkv = ws.qkv.data();
  ws.attention.full(ws.matmul, {qkv, 3 * d}, {qkv + d, 3 * d}, {qkv + 2 * d, 3 * d}, frames, frames, heads_, head_dim,
                    1.0f / std::sqrt(static_cast<float>(head_dim)), ws.context.data(), d);
  out_.forward(ws, ws.context.data(), frames, x, {.gelu = false, .accumulate = true});

  ffn_norm_.forward(x, ws.normed.data(), frames);
  ffn_in_.forward(ws, ws.normed.data(), frames, ws.hidden.data(), {.gelu = true, .accumulate = false});
  ffn_out_.forward(ws, ws.hidden.data(), frames, x, {.gelu = false, .accumulate = true});
}

}  // namespace asr
