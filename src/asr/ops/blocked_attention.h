#pragma once
// Attention of every query to every key, one block of queries at a time, for 64-wide heads on
// processors with AVX-512: a block's scores (48 rows of the 1,500 an encoder window has) stay in
// the core's cache from the product with the keys, through the softmax, to the product with the
// values, instead of a head's whole 1500 x 1500 score matrix going out to memory and back three
// times. The softmax's normaliser is applied to the 64 outputs of a row, not to its scores.

#include <cstdint>

#include "asr/primitives/scratch_allocator.h"

namespace asr::ops {

struct HeadsView;

class BlockedAttention {
 public:
  static constexpr int kHeadDim = 64;  // the only head width it takes (every Whisper model's)

  // Whether run() can be used for heads of this width on this processor.
  static bool available(int head_dim);

  // out[tq x heads*64] = softmax(q k^T * scale) v, heads side by side in the feature dimension
  // (zeros when there are no keys).
  void run(HeadsView q, HeadsView k, HeadsView v, std::int64_t tq, std::int64_t tk, int heads, float scale, float* out,
           std::int64_t ldo);

  // Gives the buffers back (the next call grows them again).
  void release();

 private:
  ScratchVector<float> keys_;     // [heads x panels x 64 x 64]: keys in panels of 64, transposed
  ScratchVector<float> values_;   // [heads x padded tk x 64]
  ScratchVector<float> scratch_;  // each thread's block: scores, normalisers and outputs
};

}  // namespace asr::ops
