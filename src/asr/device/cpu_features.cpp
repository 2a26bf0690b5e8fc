#include "asr/device/cpu_features.h"

#include <cpuid.h>

#include <cstdlib>
#include <stdexcept>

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
  const bool fma = avx_ok && (c & (1u << 12));
  __cpuid_count(7, 0, a, b, c, d);
  f.avx2 = fma && (b & (1u << 5));
  f.avx512f = avx512_ok && (b & (1u << 16));
  f.avx512_vnni = avx512_ok && (c & (1u << 11));
  __cpuid_count(7, 1, a, b, c, d);
  f.avx_vnni = avx_ok && (a & (1u << 4));
  f.avx512_bf16 = avx512_ok && (a & (1u << 5));
  return f;
}

}  // namespace

std::string CpuFeatures::describe() const {
  std::string out;
  auto add = [&out](bool has, const char* name) {
    if (!has) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(avx512f, "avx512f");
  add(avx512_vnni, "avx512_vnni");
  add(avx512_bf16, "avx512_bf16");
  add(avx_vnni, "avx_vnni");
  add(avx2, "avx2");
  add(f16c, "f16c");
  if (out.empty()) out = "sse";
  return out;
}

CpuFeatures CpuFeatures::capped_to(CpuFeatures f, const std::string& max_isa) {
  if (max_isa.empty() || max_isa == "native") return f;
  if (max_isa != "avx2")
    throw std::invalid_argument("VP_MAX_ISA: \"" + max_isa +
                                "\" não é um conjunto de instruções conhecido (avx2, native)");
  f.capped = f.avx512f || f.avx512_vnni || f.avx512_bf16 || f.avx_vnni;
  f.avx512f = f.avx512_vnni = f.avx512_bf16 = false;
  f.avx_vnni = false;  // oneDNN's AVX2 level leaves out AVX-VNNI as well
  return f;
}

const CpuFeatures& CpuFeatures::host() {
  static const CpuFeatures features = [] {
    const char* cap = std::getenv("VP_MAX_ISA");
    return capped_to(detect(), cap != nullptr ? cap : "");
  }();
  return features;
}

}  // namespace asr
