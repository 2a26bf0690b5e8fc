#pragma once
// One pre-norm Transformer encoder block: x += SelfAttention(LN(x)); x += FFN(LN(x)).

#include <cstdint>
#include <string>
#include <vector>

#include "asr/layers/layer_norm.h"
#include "asr/layers/linear.h"
#include "asr/layers/workspace.h"

namespace asr {

class EncoderLayer {
 public:
  EncoderLayer(const ModelFile& file, const std::string& scope, int heads, bool int8, bool native_int8);

  // x: [frames x d], updated in place; scratch from `ws`.
  void forward(Workspace& ws, float* x, std::int64_t frames) const;

 private:
  int heads_;
  std::int64_t d_;
  LayerNorm attention_norm_, ffn_norm_;
  Linear qkv_, out_, ffn_in_, ffn_out_;
};

}  // namespace asr
