#pragma once
// IEEE half and bfloat16 to float32 conversion of whole buffers.

#include <cstddef>
#include <cstdint>

namespace asr {

float half_to_float(std::uint16_t h);
// `src` needs no alignment (model files pack variables back to back).
void half_to_float(const void* src, float* dst, std::size_t n);
void bfloat16_to_float(const void* src, float* dst, std::size_t n);

}  // namespace asr
