#pragma once
// Layer normalisation over the last dimension: y = (x - mean) / sqrt(var + eps) * gamma + beta.

#include <cstdint>

namespace asr::ops {

// x and y are [rows x dim] with leading dimensions ldx / ldy; y may alias x.
void layer_norm(const float* x, std::int64_t ldx, float* y, std::int64_t ldy, std::int64_t rows, std::int64_t dim,
                const float* gamma, const float* beta, float epsilon = 1e-5f);

}  // namespace asr::ops
