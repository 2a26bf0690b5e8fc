#pragma once
// What the processor offers that the kernels care about (read once with cpuid).

namespace asr {

struct CpuFeatures {
  bool avx2 = false;
  bool f16c = false;  // half-precision conversions (vcvtph2ps)
  bool avx512f = false;
  bool avx512_vnni = false;
  bool avx_vnni = false;

  // int8 dot products accumulate straight into 32 bits (no 16-bit saturation).
  bool has_vnni() const { return avx512_vnni || avx_vnni; }

  static const CpuFeatures& host();
};

}  // namespace asr
