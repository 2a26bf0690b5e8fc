#include "asr/ops/layer_norm.h"

#include <cmath>

namespace asr::ops {

void layer_norm(const float* x, std::int64_t ldx, float* y, std::int64_t ldy, std::int64_t rows, std::int64_t dim,
                const float* gamma, const float* beta, float epsilon) {
#pragma omp parallel for schedule(static) if (rows * dim > 65536)
  for (std::int64_t r = 0; r < rows; ++r) {
    const float* xr = x + r * ldx;
    float* yr = y + r * ldy;
    // The sums are taken in vector lanes (in double, as a single running sum would be).
    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
    for (std::int64_t i = 0; i < dim; ++i) sum += xr[i];
    const double mean = sum / static_cast<double>(dim);
    double sq = 0.0;
#pragma omp simd reduction(+ : sq)
    for (std::int64_t i = 0; i < dim; ++i) {
      const double c = xr[i] - mean;
      sq += c * c;
    }
    const double inv = 1.0 / std::sqrt(sq / static_cast<double>(dim) + epsilon);
    const float m = static_cast<float>(mean), s = static_cast<float>(inv);
    for (std::int64_t i = 0; i < dim; ++i) yr[i] = (xr[i] - m) * s * gamma[i] + beta[i];
  }
}

}  // namespace asr::ops
