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
  // `bfloat16_attention`: the attention products take bfloat16 operands (int8 models on processors
  // with bfloat16 matrix units; float32 sums and softmax).
  EncoderLayer(const ModelFile& file, const std::string& scope, int heads, bool int8, bool native_int8,
               bool bfloat16_attention = false);

  // x: [frames x d], updated in place; scratch from `ws`.
  void forward(Workspace& ws, float* x, std::int64_t frames) const;

 private:
  int heads_;
  bool bfloat16_attention_;
  std::int64_t d_;
  LayerNorm attention_norm_, ffn_norm_;
  Linear qkv_, out_, ffn_in_, ffn_out_;
};

}  // namespace asr
