#include "asr/primitives/int8_product.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "asr/device/cpu_features.h"

namespace asr {

namespace {

// Columns of a task and rows of an activation chunk: a task's weights (kGroup rows of W) and a
// chunk's activations stay in the core's caches while every tile of the pair is computed.
constexpr std::int64_t kGroup = 16;
constexpr std::int64_t kChunk = 64;

inline float finish(std::int32_t sum, const Int8Product::Operands& op, std::int64_t r, std::int64_t c) {
  // The order of the float operations of the oneDNN path: column scale, row scale, bias.
  const float t = static_cast<float>(sum) * op.col_scale[c];
  return op.bias != nullptr ? t * op.row_scale[r] + op.bias[c] : t * op.row_scale[r];
}

inline void store(float v, const Int8Product::Operands& op, std::int64_t r, std::int64_t c) {
  float& out = op.y[r * op.ldy + c];
  out = op.accumulate ? out + v : v;
}

// GCC 12's AVX2 intrinsics pass an "undefined" vector through, which its flow analysis reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

__attribute__((target("avx2"), always_inline)) inline std::int32_t lane_sum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return _mm_cvtsi128_si32(s);
}

// R activation rows times C weight rows, starting at (r0, c0).
template <int R, int C>
__attribute__((target("avx2"))) void tile(const Int8Product::Operands& op, std::int64_t k, std::int64_t r0,
                                          std::int64_t c0) {
  __m256i acc[R][C];
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) acc[r][c] = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const std::int8_t* x = op.x + r0 * op.ldx;
  const std::int8_t* w = op.w + c0 * op.ldw;
  std::int64_t i = 0;
  // Unrolled whole, so that the accumulators live in registers.
  for (; i + 32 <= k; i += 32) {
    __m256i sign[C], magnitude[C];
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
      sign[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + c * op.ldw + i));
      magnitude[c] = _mm256_abs_epi8(sign[c]);  // -128 gives 128 read as unsigned
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + r * op.ldx + i));
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) {
        const __m256i pairs = _mm256_maddubs_epi16(magnitude[c], _mm256_sign_epi8(xv, sign[c]));
        acc[r][c] = _mm256_add_epi32(acc[r][c], _mm256_madd_epi16(pairs, ones));
      }
    }
  }
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      std::int32_t sum = lane_sum(acc[r][c]);
      for (std::int64_t j = i; j < k; ++j)
        sum += static_cast<std::int32_t>(x[r * op.ldx + j]) * static_cast<std::int32_t>(w[c * op.ldw + j]);
      store(finish(sum, op, r0 + r, c0 + c), op, r0 + r, c0 + c);
    }
}

#pragma GCC diagnostic pop

// Rows [r0, r1) times columns [c0, c1).
template <int C>
void rows_times_columns(const Int8Product::Operands& op, std::int64_t k, std::int64_t r0, std::int64_t r1,
                        std::int64_t c) {
  std::int64_t r = r0;
  for (; r + 4 <= r1; r += 4) tile<4, C>(op, k, r, c);
  switch (r1 - r) {
    case 3: tile<3, C>(op, k, r, c); break;
    case 2: tile<2, C>(op, k, r, c); break;
    case 1: tile<1, C>(op, k, r, c); break;
    default: break;
  }
}

// A few rows (a decoder step's hypotheses) are taken together, so each weight is loaded once.
void few_rows(const Int8Product::Operands& op, std::int64_t m, std::int64_t k, std::int64_t c) {
  switch (m) {
    case 6: tile<6, 1>(op, k, 0, c); break;
    case 5: tile<5, 1>(op, k, 0, c); break;
    default: rows_times_columns<1>(op, k, 0, m, c); break;
  }
}

}  // namespace

bool Int8Product::available() { return CpuFeatures::host().avx2; }

bool Int8Product::preferred() {
  static const bool asked = [] {
    const char* v = std::getenv("VP_AVX2_INT8");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return asked && available() && !CpuFeatures::host().has_vnni();
}

void Int8Product::run(std::int64_t m, std::int64_t n, std::int64_t k, const Operands& op) {
  if (m <= 0 || n <= 0) return;
  const std::int64_t chunks = (m + kChunk - 1) / kChunk;
  const std::int64_t groups = (n + kGroup - 1) / kGroup;
  const std::int64_t tasks = chunks * groups;
#pragma omp parallel for schedule(static) if (m * n * k > 262144 && tasks > 1)
  for (std::int64_t t = 0; t < tasks; ++t) {
    const std::int64_t group = t % groups, chunk = t / groups;
    const std::int64_t r0 = chunk * kChunk, r1 = std::min(m, r0 + kChunk);
    const std::int64_t c0 = group * kGroup, c1 = std::min(n, c0 + kGroup);
    if (m <= 6) {
      for (std::int64_t c = c0; c < c1; ++c) few_rows(op, m, k, c);
      continue;
    }
    std::int64_t c = c0;
    for (; c + 2 <= c1; c += 2) rows_times_columns<2>(op, k, r0, r1, c);
    if (c < c1) rows_times_columns<1>(op, k, r0, r1, c);
  }
}

void Int8Product::run_scalar(std::int64_t m, std::int64_t n, std::int64_t k, const Operands& op) {
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t c = 0; c < n; ++c) {
      std::int32_t sum = 0;
      for (std::int64_t i = 0; i < k; ++i)
        sum += static_cast<std::int32_t>(op.x[r * op.ldx + i]) * static_cast<std::int32_t>(op.w[c * op.ldw + i]);
      store(finish(sum, op, r, c), op, r, c);
    }
}

}  // namespace asr
