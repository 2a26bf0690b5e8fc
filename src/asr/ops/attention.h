#pragma once
// Scaled dot-product attention, heads laid side by side in the feature dimension
// ([rows x heads * head_dim] views with their own leading dimensions).

#include <cstdint>
#include <vector>

#include "asr/ops/blocked_attention.h"
#include "asr/ops/softmax.h"
#include "asr/primitives/matmul.h"
#include "asr/primitives/scratch_allocator.h"

namespace asr::ops {

struct HeadsView {
  const float* data = nullptr;
  std::int64_t ld = 0;  // elements between rows
};

// The keys/values of a decoder's past positions (d = heads * head_dim floats per position): the
// first `shared` are common to every hypothesis, at shared_keys + j*d; position j >= shared of
// hypothesis b is at keys + b*batch_stride + (j - shared)*d.
struct CachedKeysValues {
  const float* shared_keys = nullptr;
  const float* shared_values = nullptr;
  std::int64_t shared = 0;
  const float* keys = nullptr;
  const float* values = nullptr;
  std::int64_t batch_stride = 0;
};

class Attention {
 public:
  // Upper bound of the score buffer, in floats; heads are processed in groups that fit (at least
  // one: an encoder window's head, 1500 x 1500, takes 9 MB).
  static constexpr std::int64_t kScoreBudget = std::int64_t{2} << 20;

  // Every query attends to every key: out[tq x heads*dh] = softmax(q k^T * scale) v (by blocks
  // of queries where BlockedAttention is available, else through whole score matrices).
  void full(Matmul& matmul, HeadsView q, HeadsView k, HeadsView v, std::int64_t tq, std::int64_t tk, int heads,
            int head_dim, float scale, float* out, std::int64_t ldo);

  // Keys and values rearranged per head, contiguous, for the matrix kernels:
  // keys_t [heads x head_dim x tk] (transposed), values [heads x tk x head_dim].
  static void pack_keys_values(HeadsView k, HeadsView v, std::int64_t tk, int heads, int head_dim, float* keys_t,
                               float* values);

  // full() over keys/values already packed by pack_keys_values (zeros when tk is 0).
  void full_packed(Matmul& matmul, HeadsView q, std::int64_t tq, const float* keys_t, const float* values,
                   std::int64_t tk, int heads, int head_dim, float scale, float* out, std::int64_t ldo);

  // Decoder self-attention over the cached positions: `batch` hypotheses with `rows` new
  // queries each (q row b*rows+t); query t of a hypothesis sees positions [0, past + t]. The
  // hypotheses of one head are taken together, so that the shared positions are read once.
  // `scratch` holds each thread's weights and sums (grown once, then reused).
  static void causal_cached(const float* q, std::int64_t ldq, std::int64_t batch, std::int64_t rows,
                            const CachedKeysValues& cache, std::int64_t past, int heads, int head_dim, float scale,
                            float* out, std::int64_t ldo, ScratchVector<float>& scratch);

  // Gives the buffers back (the next call grows them again).
  void release();

 private:
  Softmax softmax_;
  BlockedAttention blocked_;
  ScratchVector<float> scores_, queries_, keys_, values_, context_;
};

}  // namespace asr::ops
