#pragma once
// Symmetric int8 quantisation per row: scale = 127 / max|row|, q = round_half_even(x * scale).

#include <cstdint>

namespace asr::ops {

// x: [rows x cols] (leading dimension ldx) -> q: [rows x cols] dense; inv_scale[r] = 1 / scale.
void quantize_rows(const float* x, std::int64_t ldx, std::int64_t rows, std::int64_t cols, std::int8_t* q,
                   float* inv_scale);

}  // namespace asr::ops
