/*
 * Widens whole buffers of 16-bit half and bfloat16 values to float32. The scalar half_to_float()
 * rebuilds the float's bits field by field and also fills a lookup table. The buffer version picks
 * an AVX-512, F16C or table loop from what CpuFeatures reports for the host. Both vector loops
 * convert full groups and hand the leftover elements to the table loop, so n need not be a
 * multiple of the group size.
 */
#include "asr/primitives/float16.h"

#include <immintrin.h>

#include <cstring>

#include "asr/device/cpu_features.h"

namespace asr {

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits;
  if (exponent == 0x1fu) {
    bits = sign | 0x7f800000u | (mantissa << 13);  // inf / nan
  } else if (exponent != 0) {
    // Rebias the exponent by 127 - 15 = 112. For 0x3c00 the exponent 15 becomes 127 and the
    // mantissa is 0, giving 1.0f.
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise into a float32 normal.
    exponent = 113;
    // Shift until the leading one reaches bit 10. For h = 1 that takes ten shifts, so exponent
    // falls from 113 to 103 and the result is 2^-24. The mantissa is nonzero here, so the loop
    // ends.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    // The leading one is implicit in a normal float32, so it is dropped.
    mantissa &= 0x3ffu;
    bits = sign | (exponent << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

namespace {

struct HalfTable {
  float values[65536];
  HalfTable() {
    for (std::uint32_t i = 0; i < 65536u; ++i) values[i] = half_to_float(static_cast<std::uint16_t>(i));
  }
};

void half_to_float_table(const unsigned char* bytes, float* dst, std::size_t n) {
  // Built once, on the first call, and shared by all threads; it takes 256 KiB.
  static const HalfTable table;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t h;
    std::memcpy(&h, bytes + 2 * i, sizeof h);
    dst[i] = table.values[h];
  }
}

// GCC 12's AVX-512 intrinsics pass an "undefined" vector through, which its flow analysis reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The processor's conversion gives the same values (it is exact), 16 or 8 at a time.
__attribute__((target("avx512f"))) void half_to_float_avx512(const unsigned char* bytes, float* dst, std::size_t n) {
  // For n = 35, vec is 32 and the table converts the last 3.
  const std::size_t vec = n - n % 16;
  for (std::size_t i = 0; i < vec; i += 16)
    _mm512_storeu_ps(dst + i, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i))));
  half_to_float_table(bytes + 2 * vec, dst + vec, n - vec);
}

__attribute__((target("avx,f16c"))) void half_to_float_f16c(const unsigned char* bytes, float* dst, std::size_t n) {
  const std::size_t vec = n - n % 8;
  for (std::size_t i = 0; i < vec; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i))));
  half_to_float_table(bytes + 2 * vec, dst + vec, n - vec);
}

#pragma GCC diagnostic pop

}  // namespace

void half_to_float(const void* src, float* dst, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(src);
  const CpuFeatures& cpu = CpuFeatures::host();
  if (cpu.avx512f)
    half_to_float_avx512(bytes, dst, n);
  else if (cpu.f16c)
    half_to_float_f16c(bytes, dst, n);
  else
    half_to_float_table(bytes, dst, n);
}

void bfloat16_to_float(const void* src, float* dst, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(src);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t b;
    std::memcpy(&b, bytes + 2 * i, sizeof b);
    // A bfloat16 is the upper half of a float32: 0x3f80 becomes 0x3f800000, which is 1.0f.
    const std::uint32_t bits = static_cast<std::uint32_t>(b) << 16;
    std::memcpy(dst + i, &bits, sizeof(float));
  }
}

}  // namespace asr
