#pragma once
// int8 products for processors without VNNI (AVX2 only, or AVX-512 without its int8 dot
// product), exact: int8 activations times int8 weights summed in 32 bits, as VNNI sums them.
//
// The AVX2 multiply-add of bytes (vpmaddubsw) takes unsigned bytes times signed ones and adds each
// pair into 16 bits with saturation, which oneDNN's kernels feed with activations shifted by 128
// (pairs up to 64,770: the sums saturate, results ~17 % off). Here the unsigned operand is the
// weight's magnitude and the signed one the activation with the weight's sign moved onto it:
// |w| <= 128 and |x| <= 127 keep every pair within 32,512, so nothing saturates and the sums are
// those of the plain int8 product.
//
//   y[r][c] (+)= float(sum_i x[r][i] * w[c][i]) * col_scale[c] * row_scale[r] + bias[c]
//
// W is read row-major ([n x k], leading dimension ldw), as the model file stores it, one block of
// weight rows at a time for every activation row, so a decoder step reads each weight once.

#include <cstdint>

namespace asr {

class Int8Product {
 public:
  struct Operands {
    const std::int8_t* x = nullptr;  // [m x k], leading dimension ldx; values in [-127, 127]
    std::int64_t ldx = 0;
    const std::int8_t* w = nullptr;  // [n x k], leading dimension ldw
    std::int64_t ldw = 0;
    const float* row_scale = nullptr;  // m values
    const float* col_scale = nullptr;  // n values
    const float* bias = nullptr;       // n values, or none
    float* y = nullptr;                // [m x n], leading dimension ldy
    std::int64_t ldy = 0;
    bool accumulate = false;  // y += the result instead of y = the result
  };

  // Whether int8 linear layers take this kernel: the processor (held to VP_MAX_ISA) has AVX2
  // but no VNNI, and VP_AVX2_INT8=1 asks for it. Off by default: its products are exact, but
  // tiny.en's int8 transcripts then move further from its float32 ones on this kind of
  // processor than the int8 models' bound allows, so int8 models are widened to float32 there
  // (as before) unless asked.
  static bool preferred();
  // The processor can run this kernel (AVX2, held to VP_MAX_ISA).
  static bool available();

  // m x n outputs of depth k, on the calling thread's OpenMP team.
  static void run(std::int64_t m, std::int64_t n, std::int64_t k, const Operands& op);

  // The same sums one value at a time (the reference the kernel is tested against).
  static void run_scalar(std::int64_t m, std::int64_t n, std::int64_t k, const Operands& op);
};

}  // namespace asr
