#include "asr/ops/quantize.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "asr/device/cpu_features.h"

namespace asr::ops {

namespace {

void quantize_row_generic(const float* x, std::int64_t cols, std::int8_t* q, float* inv_scale) {
  float amax = 0.0f;
  for (std::int64_t i = 0; i < cols; ++i) amax = std::max(amax, std::fabs(x[i]));
  if (amax == 0.0f) {
    std::fill(q, q + cols, std::int8_t{0});
    *inv_scale = 0.0f;
    return;
  }
  const float scale = 127.0f / amax;
  for (std::int64_t i = 0; i < cols; ++i) {
    const float v = std::nearbyint(x[i] * scale);
    q[i] = static_cast<std::int8_t>(std::clamp(v, -127.0f, 127.0f));
  }
  *inv_scale = 1.0f / scale;
}

// GCC 12's AVX-512 intrinsics pass an "undefined" vector through, which its flow analysis reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Same arithmetic 16 lanes at a time (the conversion rounds half to even, as nearbyint does).
__attribute__((target("avx512f"))) void quantize_row_avx512(const float* x, std::int64_t cols, std::int8_t* q,
                                                            float* inv_scale) {
  const std::int64_t vec = cols - cols % 16;
  __m512 vmax = _mm512_setzero_ps();
  for (std::int64_t i = 0; i < vec; i += 16) vmax = _mm512_max_ps(vmax, _mm512_abs_ps(_mm512_loadu_ps(x + i)));
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, vmax);
  float amax = 0.0f;
  for (float lane : lanes) amax = std::max(amax, lane);
  for (std::int64_t i = vec; i < cols; ++i) amax = std::max(amax, std::fabs(x[i]));
  if (amax == 0.0f) {
    std::fill(q, q + cols, std::int8_t{0});
    *inv_scale = 0.0f;
    return;
  }
  const float scale = 127.0f / amax;
  const __m512 vscale = _mm512_set1_ps(scale);
  for (std::int64_t i = 0; i < vec; i += 16) {
    const __m512i n = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(x + i), vscale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), _mm512_cvtsepi32_epi8(n));
  }
  for (std::int64_t i = vec; i < cols; ++i)
    q[i] = static_cast<std::int8_t>(std::clamp(std::nearbyint(x[i] * scale), -127.0f, 127.0f));
  *inv_scale = 1.0f / scale;
}

// The same with AVX2, 32 values at a time: four conversions packed down to bytes (the packs
// work within 128-bit halves; the permutation puts the four groups back in order).
__attribute__((target("avx2"))) void quantize_row_avx2(const float* x, std::int64_t cols, std::int8_t* q,
                                                       float* inv_scale) {
  const std::int64_t vec = cols - cols % 32;
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 vmax = _mm256_setzero_ps();
  for (std::int64_t i = 0; i < vec; i += 8)
    vmax = _mm256_max_ps(vmax, _mm256_and_ps(_mm256_loadu_ps(x + i), magnitude));
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, vmax);
  float amax = 0.0f;
  for (float lane : lanes) amax = std::max(amax, lane);
  for (std::int64_t i = vec; i < cols; ++i) amax = std::max(amax, std::fabs(x[i]));
  if (amax == 0.0f) {
    std::fill(q, q + cols, std::int8_t{0});
    *inv_scale = 0.0f;
    return;
  }
  const float scale = 127.0f / amax;
  const __m256 vscale = _mm256_set1_ps(scale);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (std::int64_t i = 0; i < vec; i += 32) {
    const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i), vscale));
    const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i + 8), vscale));
    const __m256i c = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i + 16), vscale));
    const __m256i d = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i + 24), vscale));
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (std::int64_t i = vec; i < cols; ++i)
    q[i] = static_cast<std::int8_t>(std::clamp(std::nearbyint(x[i] * scale), -127.0f, 127.0f));
  *inv_scale = 1.0f / scale;
}

#pragma GCC diagnostic pop

}  // namespace

void quantize_rows(const float* x, std::int64_t ldx, std::int64_t rows, std::int64_t cols, std::int8_t* q,
                   float* inv_scale) {
  const bool wide = CpuFeatures::host().avx512f;
  const bool avx2 = CpuFeatures::host().avx2;
#pragma omp parallel for schedule(static) if (rows * cols > 65536)
  for (std::int64_t r = 0; r < rows; ++r) {
    if (wide)
      quantize_row_avx512(x + r * ldx, cols, q + r * cols, inv_scale + r);
    else if (avx2)
      quantize_row_avx2(x + r * ldx, cols, q + r * cols, inv_scale + r);
    else
      quantize_row_generic(x + r * ldx, cols, q + r * cols, inv_scale + r);
  }
}

}  // namespace asr::ops
