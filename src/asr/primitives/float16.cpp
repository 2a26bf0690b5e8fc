#include "asr/primitives/float16.h"

#include <cstring>

namespace asr {

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits;
  if (exponent == 0x1fu) {
    bits = sign | 0x7f800000u | (mantissa << 13);  // inf / nan
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise into a float32 normal.
    exponent = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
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

}  // namespace

void half_to_float(const void* src, float* dst, std::size_t n) {
  static const HalfTable table;
  const auto* bytes = static_cast<const unsigned char*>(src);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t h;
    std::memcpy(&h, bytes + 2 * i, sizeof h);
    dst[i] = table.values[h];
  }
}

void bfloat16_to_float(const void* src, float* dst, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(src);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t b;
    std::memcpy(&b, bytes + 2 * i, sizeof b);
    const std::uint32_t bits = static_cast<std::uint32_t>(b) << 16;
    std::memcpy(dst + i, &bits, sizeof(float));
  }
}

}  // namespace asr
