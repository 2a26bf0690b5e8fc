#pragma once
// What the processor offers that the kernels care about (read once with cpuid).
//
// VP_MAX_ISA=avx2 holds every kernel to AVX2, as on a processor without AVX-512: our own
// dispatch reads these flags, and oneDNN is capped to the same level (ONEDNN_MAX_CPU_ISA) before
// it builds its first kernel. Unset, empty or "native": whatever the processor has.

#include <string>

namespace asr {

struct CpuFeatures {
  bool avx2 = false;  // with FMA
  bool f16c = false;  // half-precision conversions (vcvtph2ps)
  bool avx512f = false;
  bool avx512_vnni = false;
  bool avx512_bf16 = false;
  bool avx_vnni = false;
  bool capped = false;  // VP_MAX_ISA held the flags below what the processor has

  // int8 dot products accumulate straight into 32 bits (no 16-bit saturation).
  bool has_vnni() const { return avx512_vnni || avx_vnni; }

  // The instruction sets the kernels use, widest first (e.g. "avx512f avx512_vnni avx2").
  std::string describe() const;

  static const CpuFeatures& host();

  // The processor's flags held to `max_isa` ("avx2", "native" or ""); throws on another name.
  static CpuFeatures capped_to(CpuFeatures features, const std::string& max_isa);
};

}  // namespace asr
