#pragma once
// Scratch memory of one pass through the network: the matrix products' primitives, quantised
// activations, im2col columns, attention buffers and the blocks' intermediates. The layers keep
// nothing mutable, so one loaded model serves any number of threads, each with its own workspace.
// Buffers grow to the largest shape seen and are then reused: a decoding step allocates nothing.

#include <cstdint>
#include <vector>

#include "asr/ops/attention.h"
#include "asr/ops/gelu.h"
#include "asr/primitives/matmul.h"
#include "asr/primitives/scratch_allocator.h"

namespace asr {

struct Workspace {
  Matmul matmul;                                      // primitives cached per shape
  ops::Attention attention;                           // score, query and context buffers
  ops::Gelu gelu;                                     // GELU after int8 products
  ScratchVector<std::int8_t> quantized;               // Linear: activations as int8, [rows x in]
  ScratchVector<float> row_scales;                    // Linear: 1 / scale of each quantised row
  ScratchVector<float> products;                      // Linear: int8 products before accumulation
  ScratchVector<float> columns;                       // Conv1d: im2col matrix
  ScratchVector<float> attention_rows;                // decoder self-attention: each thread's weights
  ScratchVector<float> normed, qkv, context, hidden;  // a block's intermediates
  ScratchVector<float> states;                        // the network's running activations (decoder tokens,
                                                      // encoder convolution output)
  ScratchVector<float> selected;                      // decoder: the rows whose logits are asked for

  // Sizes the block intermediates for `rows` positions of width d and feed-forward width ffn.
  void reserve_block(std::int64_t rows, std::int64_t d, std::int64_t ffn);

  // Gives every buffer back, keeping the primitives: an encoder window's intermediates (tens
  // of MB) are not held while its text is decoded; decoding grows the small ones it needs.
  void release_buffers();
};

// Grows `buffer` to hold at least n elements (never shrinks) and returns its data.
template <class T, class A>
T* grown(std::vector<T, A>& buffer, std::int64_t n) {
  if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
  return buffer.data();
}

}  // namespace asr
