#pragma once
// One pre-norm Transformer decoder block: masked self-attention over a per-hypothesis cache,
// attention over the encoded window, feed-forward; each with a residual connection.

#include <cstdint>
#include <string>
#include <vector>

#include "asr/layers/encoder_layer.h"

namespace asr {

// The self-attention keys/values of the positions decoded so far. The first `shared` positions
// are common to every hypothesis (the prompt and whatever was decoded before the hypotheses
// parted), held once; each hypothesis holds its own positions after them.
struct DecoderCache {
  float* keys = nullptr;    // [batch x capacity x d]: position shared + i of hypothesis b at b*batch_stride + i*d
  float* values = nullptr;  // [batch x capacity x d]
  std::int64_t batch_stride = 0;
  std::int64_t past = 0;                 // positions already cached per hypothesis, the shared ones included
  const float* shared_keys = nullptr;    // [shared x d]
  const float* shared_values = nullptr;  // [shared x d]
  std::int64_t shared = 0;
};

// Scores of some heads' attention over the encoded window, taken while a layer runs (word
// timing): for each listed head, scale * q.k over the window's first `frames` positions, before
// the softmax, [rows x frames] per head one after the other. One hypothesis only.
struct CrossAttentionCapture {
  std::vector<int> heads;  // heads of this layer, in the order their scores are written
  float* scores = nullptr;
  std::int64_t frames = 0;  // key positions kept (at most the window's)
};

class DecoderLayer {
 public:
  DecoderLayer(const ModelFile& file, const std::string& scope, int heads, bool int8, bool native_int8);

  std::int64_t dim() const { return d_; }

  // Keys and values of the encoded window, packed per head (see ops::Attention): keys_t
  // [heads x head_dim x frames] and values [heads x frames x head_dim]; scratch from `ws`.
  void cross_keys_values(Workspace& ws, const float* encoded, std::int64_t frames, float* keys_t, float* values) const;

  // x: [batch*rows x d] (row b*rows+t = token t of hypothesis b), updated in place. The new
  // keys/values are written to each hypothesis's own part of the cache, positions
  // [past, past + rows). Scratch from `ws`. `capture`, when given, receives scores of its heads
  // (batch 1).
  void forward(Workspace& ws, float* x, std::int64_t batch, std::int64_t rows, const DecoderCache& cache,
               const float* cross_keys_t, const float* cross_values, std::int64_t frames,
               const CrossAttentionCapture* capture = nullptr) const;

 private:
  void capture_scores(const CrossAttentionCapture& capture, const float* queries, std::int64_t rows,
                      const float* keys_t, std::int64_t frames, int head_dim, float scale) const;

  int heads_;
  std::int64_t d_;
  LayerNorm self_norm_, cross_norm_, ffn_norm_;
  Linear self_qkv_, self_out_, cross_q_, cross_kv_, cross_out_, ffn_in_, ffn_out_;
};

}  // namespace asr
