#include "asr/device/cpu_features.h"

#include <cpuid.h>

namespace asr {

namespace {

bool os_saves_avx512_state() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;  // OSXSAVE
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0xe6u) == 0xe6u;  // XMM, YMM, opmask, ZMM state
}

bool os_saves_avx_state() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0x6u) == 0x6u;
}

CpuFeatures detect() {
  CpuFeatures f;
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  const bool avx_ok = os_saves_avx_state();
  const bool avx512_ok = os_saves_avx512_state();
  __cpuid(1, a, b, c, d);
  f.f16c = avx_ok && (c & (1u << 29));
  __cpuid_count(7, 0, a, b, c, d);
  f.avx2 = avx_ok && (b & (1u << 5));
  f.avx512f = avx512_ok && (b & (1u << 16));
  f.avx512_vnni = avx512_ok && (c & (1u << 11));
  __cpuid_count(7, 1, a, b, c, d);
  f.avx_vnni = avx_ok && (a & (1u << 4));
  return f;
}

}  // namespace

const CpuFeatures& CpuFeatures::host() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace asr
