#pragma once
// Row-wise softmax, in place. Long rows go through a cached oneDNN primitive (vectorised exp);
// short rows and masked rows use a plain loop.

#include <cstdint>

#include "asr/ops/in_place_primitive_cache.h"

namespace asr::ops {

class Softmax {
 public:
  // data: [rows x cols] with leading dimension ld.
  void run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld);

 private:
  InPlacePrimitiveCache<dnnl::softmax_forward> primitives_;
};

// Softmax of the first `valid` entries of a row; entries [valid, cols) become 0.
void softmax_prefix(float* row, std::int64_t valid, std::int64_t cols);

}  // namespace asr::ops
