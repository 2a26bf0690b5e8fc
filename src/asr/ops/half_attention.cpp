#include "asr/ops/half_attention.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "asr/device/cpu_features.h"
#include "asr/primitives/float16.h"

namespace asr::ops {

namespace {

constexpr int kLanes = 16;      // dimensions / keys handled together (two 8-float vectors)
constexpr int kQueryBlock = 6;  // queries sharing each load of keys or values

// IEEE half of a float, round to nearest even (F16C).
__attribute__((target("avx2,fma,f16c"))) void to_half(const float* src, std::uint16_t* dst, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
  for (; i < n; ++i) dst[i] = static_cast<std::uint16_t>(_cvtss_sh(src[i], _MM_FROUND_TO_NEAREST_INT));
}

// scores[i][j] = scale * q_i . k_j for queries [0, NQ) of one head. The query count is a
// template argument so that the sums stay in registers.
template <int NQ>
__attribute__((target("avx2,fma,f16c"))) void head_scores(const float* const* q, const std::uint16_t* keys,
                                                         std::int64_t tk, int head_dim, float scale,
                                                         float* const* scores) {
  const __m256 s = _mm256_set1_ps(scale);
  const std::uint16_t* block = keys;
  for (std::int64_t j = 0; j < tk; j += kLanes) {
    __m256 acc[NQ][2];
#pragma GCC unroll 8
    for (int i = 0; i < NQ; ++i) acc[i][0] = acc[i][1] = _mm256_setzero_ps();
    for (int c = 0; c < head_dim; ++c, block += kLanes) {
      const __m256 k0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
      const __m256 k1 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8)));
#pragma GCC unroll 8
      for (int i = 0; i < NQ; ++i) {
        const __m256 qc = _mm256_broadcast_ss(q[i] + c);
        acc[i][0] = _mm256_fmadd_ps(qc, k0, acc[i][0]);
        acc[i][1] = _mm256_fmadd_ps(qc, k1, acc[i][1]);
      }
    }
    // The score rows are padded to whole blocks, so the last block is stored whole too.
#pragma GCC unroll 8
    for (int i = 0; i < NQ; ++i) {
      _mm256_storeu_ps(scores[i] + j, _mm256_mul_ps(acc[i][0], s));
      _mm256_storeu_ps(scores[i] + j + 8, _mm256_mul_ps(acc[i][1], s));
    }
  }
  // The padding keys get no weight.
  const std::int64_t end = (tk + kLanes - 1) / kLanes * kLanes;
  for (int i = 0; i < NQ; ++i) std::fill(scores[i] + tk, scores[i] + end, -std::numeric_limits<float>::infinity());
}

// out_i = sum_j weights[i][j] v_j for queries [0, NQ) of one head.
template <int NQ>
__attribute__((target("avx2,fma,f16c"))) void head_context(const float* const* weights,
                                                          const std::uint16_t* values, std::int64_t tk,
                                                          int head_dim, float* const* out) {
  for (int chunk = 0; chunk < head_dim / kLanes; ++chunk) {
    const std::uint16_t* v = values + chunk * tk * kLanes;
    __m256 acc[NQ][2];
#pragma GCC unroll 8
    for (int i = 0; i < NQ; ++i) acc[i][0] = acc[i][1] = _mm256_setzero_ps();
    for (std::int64_t j = 0; j < tk; ++j, v += kLanes) {
      const __m256 v0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
      const __m256 v1 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 8)));
      for (int i = 0; i < NQ; ++i) {
        const __m256 w = _mm256_broadcast_ss(weights[i] + j);
        acc[i][0] = _mm256_fmadd_ps(w, v0, acc[i][0]);
        acc[i][1] = _mm256_fmadd_ps(w, v1, acc[i][1]);
      }
    }
#pragma GCC unroll 8
    for (int i = 0; i < NQ; ++i) {
      _mm256_storeu_ps(out[i] + chunk * kLanes, acc[i][0]);
      _mm256_storeu_ps(out[i] + chunk * kLanes + 8, acc[i][1]);
    }
  }
}

// The kernels above for a query count known only at run time (1 to kQueryBlock).
template <class Kernel>
void with_query_count(int nq, Kernel&& kernel) {
  switch (nq) {
    case 1: kernel(std::integral_constant<int, 1>{}); break;
    case 2: kernel(std::integral_constant<int, 2>{}); break;
    case 3: kernel(std::integral_constant<int, 3>{}); break;
    case 4: kernel(std::integral_constant<int, 4>{}); break;
    case 5: kernel(std::integral_constant<int, 5>{}); break;
    default: kernel(std::integral_constant<int, 6>{}); break;
  }
}
static_assert(kQueryBlock == 6, "with_query_count covers 1 to kQueryBlock queries");

}  // namespace

bool HalfAttention::available(int head_dim) {
  const auto& cpu = CpuFeatures::host();
  return cpu.avx2 && cpu.fma && cpu.f16c && head_dim > 0 && head_dim % kLanes == 0;
}

void HalfAttention::pack(HeadsView k, HeadsView v, std::int64_t tk, int heads, int head_dim, std::uint16_t* keys,
                         std::uint16_t* values) {
  const std::int64_t padded_tk = padded(tk);
#pragma omp parallel
  {
    std::vector<float> row(kLanes);
#pragma omp for schedule(static)
    for (int h = 0; h < heads; ++h) {
      // Keys in blocks of 16, each block's dimensions one after the other; zeros past tk.
      std::uint16_t* kh = keys + static_cast<std::int64_t>(h) * head_dim * padded_tk;
      for (std::int64_t j0 = 0; j0 < padded_tk; j0 += kLanes) {
        for (int c = 0; c < head_dim; ++c) {
          for (int lane = 0; lane < kLanes; ++lane) {
            const std::int64_t j = j0 + lane;
            row[static_cast<std::size_t>(lane)] = j < tk ? k.data[j * k.ld + h * head_dim + c] : 0.0f;
          }
          to_half(row.data(), kh + (j0 / kLanes * head_dim + c) * kLanes, kLanes);
        }
      }
      // Values in chunks of 16 dimensions, key after key.
      std::uint16_t* vh = values + static_cast<std::int64_t>(h) * head_dim * padded_tk;
      for (int chunk = 0; chunk < head_dim / kLanes; ++chunk)
        for (std::int64_t j = 0; j < tk; ++j)
          to_half(v.data + j * v.ld + h * head_dim + chunk * kLanes, vh + (chunk * tk + j) * kLanes, kLanes);
    }
  }
}

void HalfAttention::run(Matmul& matmul, Attention& attention, HeadsView q, std::int64_t tq,
                        const std::uint16_t* keys, const std::uint16_t* values, std::int64_t tk, int heads,
                        int head_dim, float scale, float* out, std::int64_t ldo) {
  if (tq == 0) return;
  const std::int64_t padded_tk = padded(tk);
  const std::int64_t per_head = static_cast<std::int64_t>(head_dim) * padded_tk;
  if (tq > kDirectRows) {
    // Many queries: widen one head at a time into the float layout of the matrix kernels.
    wide_keys_.resize(static_cast<std::size_t>(head_dim * tk));
    wide_values_.resize(static_cast<std::size_t>(head_dim * tk));
    std::vector<float>& block = scores_;
    block.resize(static_cast<std::size_t>(head_dim * kLanes));
    for (int h = 0; h < heads; ++h) {
      // keys_t [head_dim x tk] from the blocks of 16.
      for (std::int64_t j0 = 0; j0 < padded_tk; j0 += kLanes) {
        half_to_float(keys + h * per_head + j0 * head_dim, block.data(), static_cast<std::size_t>(head_dim * kLanes));
        const std::int64_t n = std::min<std::int64_t>(kLanes, tk - j0);
        for (int c = 0; c < head_dim; ++c)
          std::copy_n(block.data() + c * kLanes, n, wide_keys_.data() + c * tk + j0);
      }
      const std::uint16_t* vh = values + h * per_head;
      for (int chunk = 0; chunk < head_dim / kLanes; ++chunk)
        for (std::int64_t j = 0; j < tk; ++j)
          half_to_float(vh + (chunk * tk + j) * kLanes, wide_values_.data() + j * head_dim + chunk * kLanes, kLanes);
      attention.full_packed(matmul, {q.data + h * head_dim, q.ld}, tq, wide_keys_.data(), wide_values_.data(), tk,
                            1, head_dim, scale, out + h * head_dim, ldo);
    }
    return;
  }

  // Scores of every head and query (rows padded to whole blocks of keys), one softmax over all of
  // them, then the weighted values.
  scores_.resize(static_cast<std::size_t>(heads * tq * padded_tk));
  const std::int64_t blocks = (tq + kQueryBlock - 1) / kQueryBlock;
  const std::int64_t tasks = heads * blocks;
  const bool parallel = tasks > 1 && tq * tk * heads * head_dim > 65536;
#pragma omp parallel for schedule(static) if (parallel)
  for (std::int64_t task = 0; task < tasks; ++task) {
    const int h = static_cast<int>(task / blocks);
    const std::int64_t first = (task % blocks) * kQueryBlock;
    const int nq = static_cast<int>(std::min<std::int64_t>(kQueryBlock, tq - first));
    const float* qs[kQueryBlock];
    float* ss[kQueryBlock];
    for (int i = 0; i < nq; ++i) {
      qs[i] = q.data + (first + i) * q.ld + h * head_dim;
      ss[i] = scores_.data() + (h * tq + first + i) * padded_tk;
    }
    with_query_count(nq, [&](auto n) { head_scores<n()>(qs, keys + h * per_head, tk, head_dim, scale, ss); });
  }
  softmax_.run(scores_.data(), heads * tq, padded_tk, padded_tk);
#pragma omp parallel for schedule(static) if (parallel)
  for (std::int64_t task = 0; task < tasks; ++task) {
    const int h = static_cast<int>(task / blocks);
    const std::int64_t first = (task % blocks) * kQueryBlock;
    const int nq = static_cast<int>(std::min<std::int64_t>(kQueryBlock, tq - first));
    const float* ws[kQueryBlock];
    float* os[kQueryBlock];
    for (int i = 0; i < nq; ++i) {
      ws[i] = scores_.data() + (h * tq + first + i) * padded_tk;
      os[i] = out + (first + i) * ldo + h * head_dim;
    }
    with_query_count(nq, [&](auto n) { head_context<n()>(ws, values + h * per_head, tk, head_dim, os); });
  }
}

}  // namespace asr::ops
