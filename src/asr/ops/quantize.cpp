#include "asr/ops/quantize.h"

#include <algorithm>
#include <cmath>

namespace asr::ops {

void quantize_rows(const float* x, std::int64_t ldx, std::int64_t rows, std::int64_t cols,
                   std::int8_t* q, float* inv_scale) {
#pragma omp parallel for schedule(static) if (rows * cols > 32768)
  for (std::int64_t r = 0; r < rows; ++r) {
    const float* xr = x + r * ldx;
    std::int8_t* qr = q + r * cols;
    float amax = 0.0f;
    for (std::int64_t i = 0; i < cols; ++i) amax = std::max(amax, std::fabs(xr[i]));
    if (amax == 0.0f) {
      std::fill(qr, qr + cols, std::int8_t{0});
      inv_scale[r] = 0.0f;
      continue;
    }
    const float scale = 127.0f / amax;
    for (std::int64_t i = 0; i < cols; ++i) {
      const float v = std::nearbyint(xr[i] * scale);
      qr[i] = static_cast<std::int8_t>(std::clamp(v, -127.0f, 127.0f));
    }
    inv_scale[r] = 1.0f / scale;
  }
}

}  // namespace asr::ops
