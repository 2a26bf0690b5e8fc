#include "asr/ops/blocked_attention.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <limits>

#include "asr/device/cpu_features.h"
#include "asr/ops/attention.h"

namespace asr::ops {

namespace {

constexpr int kDim = BlockedAttention::kHeadDim;
constexpr std::int64_t kPanel = 64;      // keys per packed panel (four vectors)
constexpr int kTileRows = 6;             // query rows held in registers: 6 x 4 accumulators
constexpr std::int64_t kBlockRows = 48;  // query rows per task; their scores stay in the core's cache
static_assert(kPanel == kDim, "a transposed panel's rows are as long as a value's");
constexpr std::int64_t kChunk = 128;  // keys per pass over the values (32 KB, in the first-level cache)

// GCC 12's AVX-512 intrinsics pass an undefined vector as the merge source of their unmasked
// forms, which -Wuninitialized reports at every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The largest of the sixteen lanes.
__attribute__((target("avx512f"))) inline float lane_max(__m512 m) {
  m = _mm512_max_ps(m, _mm512_shuffle_f32x4(m, m, 0x4e));  // halves swapped
  m = _mm512_max_ps(m, _mm512_shuffle_f32x4(m, m, 0xb1));  // quarters swapped
  m = _mm512_max_ps(m, _mm512_permute_ps(m, 0x4e));
  m = _mm512_max_ps(m, _mm512_permute_ps(m, 0xb1));
  return _mm512_cvtss_f32(m);
}

// acc[r] += sum over i < n of a[r * lda + i] * b[i][0..64): R rows of a times the [n x 64]
// matrix b, one rank-one update of the 24 accumulators per i.
template <int R>
__attribute__((target("avx512f"), always_inline)) inline void multiply_add(__m512 (&acc)[R][4], const float* a,
                                                                           std::int64_t lda, const float* b,
                                                                           std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const float* row = b + i * kDim;
    const __m512 b0 = _mm512_loadu_ps(row), b1 = _mm512_loadu_ps(row + 16), b2 = _mm512_loadu_ps(row + 32),
                 b3 = _mm512_loadu_ps(row + 48);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m512 x = _mm512_set1_ps(a[r * lda + i]);
      acc[r][0] = _mm512_fmadd_ps(x, b0, acc[r][0]);
      acc[r][1] = _mm512_fmadd_ps(x, b1, acc[r][1]);
      acc[r][2] = _mm512_fmadd_ps(x, b2, acc[r][2]);
      acc[r][3] = _mm512_fmadd_ps(x, b3, acc[r][3]);
    }
  }
}

// s[r][0..64) = scale * q_r . keys of one panel, for R query rows; top[r] becomes the largest
// of top[r] and the row's first `valid` scores (the others are padding).
template <int R>
__attribute__((target("avx512f"))) void score_tile(const float* q, std::int64_t ldq, const float* panel, float scale,
                                                   int valid, float* s, std::int64_t lds, float* top) {
  __m512 acc[R][4];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) acc[r][x] = _mm512_setzero_ps();
  multiply_add<R>(acc, q, ldq, panel, kDim);
  const __m512 sv = _mm512_set1_ps(scale);
  __mmask16 mask[4];
  for (int x = 0; x < 4; ++x) {
    const int lanes = std::clamp(valid - 16 * x, 0, 16);
    mask[x] = static_cast<__mmask16>((1u << lanes) - 1u);
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    __m512 m = _mm512_set1_ps(top[r]);
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) {
      const __m512 scores = _mm512_mul_ps(acc[r][x], sv);
      _mm512_storeu_ps(s + r * lds + 16 * x, scores);
      m = _mm512_mask_max_ps(m, mask[x], m, scores);
    }
    top[r] = lane_max(m);
  }
}

// o[r][0..64) (+)= sum over n keys of p[r][j] * values[j], for R query rows.
template <int R>
__attribute__((target("avx512f"))) void context_tile(const float* p, std::int64_t ldp, const float* values,
                                                     std::int64_t n, float* o, bool first) {
  __m512 acc[R][4];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) acc[r][x] = first ? _mm512_setzero_ps() : _mm512_loadu_ps(o + r * kDim + 16 * x);
  multiply_add<R>(acc, p, ldp, values, n);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) _mm512_storeu_ps(o + r * kDim + 16 * x, acc[r][x]);
}

// exp(x - shift) for x <= shift: the polynomial of exp_in_place, with the power of two applied
// by vscalefps (the inputs are at most the shift, so the upper clamp and the exponent-bit
// arithmetic are not needed). Equal to exp_in_place's values.
__attribute__((target("avx512f"))) inline __m512 shifted_exp(__m512 x, __m512 shift) {
  x = _mm512_max_ps(_mm512_sub_ps(x, shift), _mm512_set1_ps(-87.33654f));
  const __m512 round = _mm512_set1_ps(12582912.0f);
  const __m512 k = _mm512_sub_ps(_mm512_fmadd_ps(x, _mm512_set1_ps(1.44269504088896341f), round), round);
  const __m512 r =
      _mm512_fnmadd_ps(k, _mm512_set1_ps(-2.12194440e-4f), _mm512_fnmadd_ps(k, _mm512_set1_ps(0.693359375f), x));
  const __m512 r2 = _mm512_mul_ps(r, r);
  __m512 p = _mm512_fmadd_ps(_mm512_set1_ps(1.9875691500e-4f), r, _mm512_set1_ps(1.3981999507e-3f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(8.3334519073e-3f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(4.1665795894e-2f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.6666665459e-1f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(5.0000001201e-1f));
  p = _mm512_add_ps(_mm512_fmadd_ps(p, r2, r), _mm512_set1_ps(1.0f));
  return _mm512_scalef_ps(p, k);
}

// row[i] = exp(row[i] - shift) for i < n, where no row[i] exceeds shift; returns their sum,
// added as exp_in_place adds them (sixteen float lanes, then in double).
__attribute__((target("avx512f"))) double exp_row(float* row, std::int64_t n, float shift) {
  const __m512 vshift = _mm512_set1_ps(shift);
  __m512 lanes = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 e = shifted_exp(_mm512_loadu_ps(row + i), vshift);
    _mm512_storeu_ps(row + i, e);
    lanes = _mm512_add_ps(lanes, e);
  }
  alignas(64) float lane[16];
  _mm512_store_ps(lane, lanes);
  double sum = 0.0;
  for (float v : lane) sum += v;
  if (i < n) {
    const auto tail = static_cast<__mmask16>((1u << (n - i)) - 1u);
    _mm512_mask_storeu_ps(row + i, tail, shifted_exp(_mm512_maskz_loadu_ps(tail, row + i), vshift));
    for (; i < n; ++i) sum += row[i];
  }
  return sum;
}

#pragma GCC diagnostic pop

// Calls tile<R> for R = rows (1 to kTileRows) with the same arguments.
template <template <int> class Tile, class... Args>
void for_rows(int rows, Args... args) {
  switch (rows) {
    case 1: Tile<1>::run(args...); break;
    case 2: Tile<2>::run(args...); break;
    case 3: Tile<3>::run(args...); break;
    case 4: Tile<4>::run(args...); break;
    case 5: Tile<5>::run(args...); break;
    default: Tile<6>::run(args...); break;
  }
}

template <int R>
struct ScoreTile {
  static void run(const float* q, std::int64_t ldq, const float* panel, float scale, int valid, float* s,
                  std::int64_t lds, float* top) {
    score_tile<R>(q, ldq, panel, scale, valid, s, lds, top);
  }
};

template <int R>
struct ContextTile {
  static void run(const float* p, std::int64_t ldp, const float* values, std::int64_t n, float* o, bool first) {
    context_tile<R>(p, ldp, values, n, o, first);
  }
};

}  // namespace

bool BlockedAttention::available(int head_dim) { return head_dim == kDim && CpuFeatures::host().avx512f; }

void BlockedAttention::release() {
  for (auto* buffer : {&keys_, &values_, &scratch_}) ScratchVector<float>().swap(*buffer);
}

void BlockedAttention::run(HeadsView q, HeadsView k, HeadsView v, std::int64_t tq, std::int64_t tk, int heads,
                           float scale, float* out, std::int64_t ldo) {
  if (tq == 0) return;
  if (tk == 0) {  // nothing to attend to: every output is zero
    for (std::int64_t t = 0; t < tq; ++t) std::fill_n(out + t * ldo, heads * kDim, 0.0f);
    return;
  }
  const std::int64_t panels = (tk + kPanel - 1) / kPanel;
  const std::int64_t padded = panels * kPanel;
  keys_.resize(static_cast<std::size_t>(heads * padded * kDim));
  values_.resize(static_cast<std::size_t>(heads * padded * kDim));

  // Keys in panels of 64 positions, each panel transposed ([dimension][position]); values
  // per head, contiguous. The padding positions are zero: their scores are never used and
  // their values are multiplied by zero weights.
#pragma omp parallel for schedule(static) if (tk * heads * kDim > 65536)
  for (std::int64_t task = 0; task < heads * panels; ++task) {
    const std::int64_t h = task / panels, p = task % panels;
    float* kp = keys_.data() + (h * panels + p) * kPanel * kDim;
    float* vp = values_.data() + (h * padded + p * kPanel) * kDim;
    for (std::int64_t lane = 0; lane < kPanel; ++lane) {
      const std::int64_t j = p * kPanel + lane;
      if (j < tk) {
        const float* kr = k.data + j * k.ld + h * kDim;
        for (int c = 0; c < kDim; ++c) kp[c * kPanel + lane] = kr[c];
        std::copy_n(v.data + j * v.ld + h * kDim, kDim, vp + lane * kDim);
      } else {
        for (int c = 0; c < kDim; ++c) kp[c * kPanel + lane] = 0.0f;
        std::fill_n(vp + lane * kDim, kDim, 0.0f);
      }
    }
  }

  const std::int64_t blocks = (tq + kBlockRows - 1) / kBlockRows;
  const std::int64_t tasks = heads * blocks;
  const std::int64_t per_thread = kBlockRows * (padded + kDim + 2);
  const bool parallel = tasks > 1;
  const std::int64_t threads = parallel ? omp_get_max_threads() : 1;
  if (scratch_.size() < static_cast<std::size_t>(threads * per_thread))
    scratch_.resize(static_cast<std::size_t>(threads * per_thread));

#pragma omp parallel if (parallel)
  {
    float* const scores = scratch_.data() + omp_get_thread_num() * per_thread;  // [kBlockRows x padded]
    float* const context = scores + kBlockRows * padded;                        // [kBlockRows x 64]
    float* const inverse = context + kBlockRows * kDim;                         // [kBlockRows]
    float* const top = inverse + kBlockRows;                                    // [kBlockRows]: largest scores
#pragma omp for schedule(dynamic)
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t h = task / blocks;
      const std::int64_t first = (task % blocks) * kBlockRows;
      const std::int64_t rows = std::min(kBlockRows, tq - first);
      const float* queries = q.data + first * q.ld + h * kDim;
      const float* head_keys = keys_.data() + h * panels * kPanel * kDim;
      const float* head_values = values_.data() + h * padded * kDim;

      std::fill_n(top, rows, -std::numeric_limits<float>::infinity());
      for (std::int64_t p = 0; p < panels; ++p) {
        const int valid = static_cast<int>(std::min(kPanel, tk - p * kPanel));
        for (std::int64_t r = 0; r < rows; r += kTileRows)
          for_rows<ScoreTile>(static_cast<int>(std::min<std::int64_t>(kTileRows, rows - r)), queries + r * q.ld, q.ld,
                              head_keys + p * kPanel * kDim, scale, valid, scores + r * padded + p * kPanel, padded,
                              top + r);
      }

      for (std::int64_t r = 0; r < rows; ++r) {
        float* row = scores + r * padded;
        const double sum = exp_row(row, tk, top[r]);
        inverse[r] = static_cast<float>(1.0 / sum);
        std::fill(row + tk, row + padded, 0.0f);
      }

      for (std::int64_t j = 0; j < padded; j += kChunk)
        for (std::int64_t r = 0; r < rows; r += kTileRows)
          for_rows<ContextTile>(static_cast<int>(std::min<std::int64_t>(kTileRows, rows - r)), scores + r * padded + j,
                                padded, head_values + j * kDim, std::min(kChunk, padded - j), context + r * kDim,
                                j == 0);

      for (std::int64_t r = 0; r < rows; ++r) {
        float* o = out + (first + r) * ldo + h * kDim;
        for (int c = 0; c < kDim; ++c) o[c] = context[r * kDim + c] * inverse[r];
      }
    }
  }
}

}  // namespace asr::ops
