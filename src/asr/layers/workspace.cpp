/*
 * Sizes and frees the scratch vectors: grown() enlarges them, and release swaps each with an empty
 * temporary, because clear() would keep the allocated memory.
 */
#include "asr/layers/workspace.h"

namespace asr {

void Workspace::reserve_block(std::int64_t rows, std::int64_t d, std::int64_t ffn) {
  grown(normed, rows * d);
  grown(qkv, rows * 3 * d);
  grown(context, rows * d);
  grown(hidden, rows * ffn);
}

void Workspace::release_buffers() {
  attention.release();
  ScratchVector<std::int8_t>().swap(quantized);
  for (auto* buffer :
       {&row_scales, &products, &columns, &attention_rows, &normed, &qkv, &context, &hidden, &states, &selected})
    ScratchVector<float>().swap(*buffer);
}

}  // namespace asr
