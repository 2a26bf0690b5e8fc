#include "asr/ops/fast_exp.h"

#include <bit>
#include <cstdint>

#include "asr/device/cpu_features.h"

namespace asr::ops {

namespace {

// exp(x): x = n ln2 + r with |r| <= ln2 / 2, a degree-6 polynomial for exp(r), and 2^n put into
// the exponent bits. Inputs below -87.3 give about 1e-38 instead of a denormal or zero (the
// callers only add these up); inputs above 88 are clamped (they never occur after the shift).
__attribute__((always_inline)) inline float exp_poly(float x) {
  x = x < -87.33654f ? -87.33654f : x;
  x = x > 88.0f ? 88.0f : x;
  constexpr float kLog2e = 1.44269504088896341f;
  constexpr float kRound = 12582912.0f;  // 1.5 * 2^23: adding and taking it away rounds to an integer
  const float n = (x * kLog2e + kRound) - kRound;
  // ln2 in two parts, so that n * ln2 is taken away exactly.
  const float r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
  const float r2 = r * r;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r2 + r + 1.0f;
  const std::int32_t bits = (static_cast<std::int32_t>(n) + 127) << 23;
  return p * std::bit_cast<float>(bits);
}

// Sixteen independent lanes per loop, which the compiler maps onto vector registers; the lanes'
// sums are added in double at the end.
constexpr int kLanes = 16;

__attribute__((always_inline)) inline float max_value_body(const float* x, std::int64_t n) {
  float m = x[0];
  std::int64_t i = 0;
  if (n >= kLanes) {
    float lane[kLanes];
    for (int k = 0; k < kLanes; ++k) lane[k] = x[k];
    for (i = kLanes; i + kLanes <= n; i += kLanes)
      for (int k = 0; k < kLanes; ++k) lane[k] = x[i + k] > lane[k] ? x[i + k] : lane[k];
    for (int k = 0; k < kLanes; ++k) m = lane[k] > m ? lane[k] : m;
  }
  for (; i < n; ++i) m = x[i] > m ? x[i] : m;
  return m;
}

__attribute__((always_inline)) inline double sum_exp_body(const float* x, std::int64_t n, float shift) {
  float lane[kLanes] = {};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int k = 0; k < kLanes; ++k) lane[k] += exp_poly(x[i + k] - shift);
  double sum = 0.0;
  for (int k = 0; k < kLanes; ++k) sum += lane[k];
  for (; i < n; ++i) sum += exp_poly(x[i] - shift);
  return sum;
}

__attribute__((always_inline)) inline double exp_in_place_body(float* x, std::int64_t n, float shift) {
  float lane[kLanes] = {};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int k = 0; k < kLanes; ++k) {
      x[i + k] = exp_poly(x[i + k] - shift);
      lane[k] += x[i + k];
    }
  double sum = 0.0;
  for (int k = 0; k < kLanes; ++k) sum += lane[k];
  for (; i < n; ++i) {
    x[i] = exp_poly(x[i] - shift);
    sum += x[i];
  }
  return sum;
}

// One copy of each loop per vector width; the widest the processor offers (held to VP_MAX_ISA)
// is chosen at the call.
#define VP_WIDTH_COPIES(ret, name, params, args)                                           \
  __attribute__((target("avx512f"))) ret name##_avx512 params { return name##_body args; } \
  __attribute__((target("avx2"))) ret name##_avx2 params { return name##_body args; }      \
  ret name##_default params { return name##_body args; }

VP_WIDTH_COPIES(float, max_value, (const float* x, std::int64_t n), (x, n))
VP_WIDTH_COPIES(double, sum_exp, (const float* x, std::int64_t n, float shift), (x, n, shift))
VP_WIDTH_COPIES(double, exp_in_place, (float* x, std::int64_t n, float shift), (x, n, shift))

#undef VP_WIDTH_COPIES

}  // namespace

#define VP_DISPATCH(name, args)                 \
  const CpuFeatures& cpu = CpuFeatures::host(); \
  if (cpu.avx512f) return name##_avx512 args;   \
  if (cpu.avx2) return name##_avx2 args;        \
  return name##_default args

float max_value(const float* x, std::int64_t n) { VP_DISPATCH(max_value, (x, n)); }
double sum_exp(const float* x, std::int64_t n, float shift) { VP_DISPATCH(sum_exp, (x, n, shift)); }
double exp_in_place(float* x, std::int64_t n, float shift) { VP_DISPATCH(exp_in_place, (x, n, shift)); }

#undef VP_DISPATCH

}  // namespace asr::ops
