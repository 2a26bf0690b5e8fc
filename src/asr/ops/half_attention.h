#pragma once
// Attention of a few queries over keys and values kept as IEEE half: the decoder's attention over
// the encoded window when the model runs in int8. The window's keys/values are read in full at
// every decoding step, so storing them in half the bytes halves that traffic; the arithmetic stays
// float32. Runs where the processor converts half vectors (F16C with AVX2 and FMA).
//
// Layouts (per head, heads one after the other), for head_dim a multiple of 16, with tk rounded up
// to a multiple of 16 (the keys past tk are zeros):
//   keys   [heads x tk/16 x head_dim x 16]    (blocks of 16 keys, side by side per dimension)
//   values [heads x head_dim/16 x tk x 16]    (16 dimensions of every key, key after key)
// so that both kernels read memory front to back.

#include <cstdint>
#include <vector>

#include "asr/ops/attention.h"
#include "asr/ops/softmax.h"
#include "asr/primitives/matmul.h"

namespace asr::ops {

class HalfAttention {
 public:
  // Whether this processor runs the kernels and head_dim suits them.
  static bool available(int head_dim);

  // Elements of each of the packed keys and values.
  static std::int64_t packed_size(std::int64_t tk, int heads, int head_dim) {
    return padded(tk) * heads * head_dim;
  }
  static std::int64_t padded(std::int64_t tk) { return (tk + 15) / 16 * 16; }

  // k, v: [tk x heads*head_dim] views, as the key/value projection writes them.
  static void pack(HeadsView k, HeadsView v, std::int64_t tk, int heads, int head_dim, std::uint16_t* keys,
                   std::uint16_t* values);

  // out[tq x heads*head_dim] = softmax(q k^T * scale) v. Up to kDirectRows queries are computed
  // straight from the half keys/values; more (a prompt) go through `attention`'s matrix kernels
  // after widening one head at a time.
  void run(Matmul& matmul, Attention& attention, HeadsView q, std::int64_t tq, const std::uint16_t* keys,
           const std::uint16_t* values, std::int64_t tk, int heads, int head_dim, float scale, float* out,
           std::int64_t ldo);

  static constexpr std::int64_t kDirectRows = 12;

 private:
  Softmax softmax_;
  std::vector<float> scores_, wide_keys_, wide_values_;
};

}  // namespace asr::ops
