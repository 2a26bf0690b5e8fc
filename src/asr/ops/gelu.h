#pragma once
// Exact GELU, x * Phi(x) with the error function, in place over a [rows x cols] view
// (a cached oneDNN eltwise primitive: vectorised erf).

#include <cstdint>

#include "asr/ops/in_place_primitive_cache.h"

namespace asr::ops {

class Gelu {
 public:
  void run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld);

 private:
  InPlacePrimitiveCache<dnnl::eltwise_forward> primitives_;
};

}  // namespace asr::ops
