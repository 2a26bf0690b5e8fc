#pragma once
// Matrix products through oneDNN, with the primitives cached per shape.
//
//   C[b] (+)= epilogue(alpha * A[b] . B[b])      A: m x k, B: k x n, C: m x n, b < batch
//
// Operands are described by element strides (batch, row, column), so transposed and
// interleaved views (attention heads inside a [T, d] buffer) need no copies. The epilogue is, in
// order: per-column scale, bias (per column), exact GELU, accumulate into C. (oneDNN 2.6 has no
// fast kernel for a per-row scale: int8 callers rescale rows themselves.)
// A and B are float32 or int8 (int8 x int8 accumulates in int32); C is float32.

#include <oneapi/dnnl/dnnl.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace asr {

enum class ElementType : std::uint8_t { kFloat32, kInt8 };

struct MatmulShape {
  ElementType type = ElementType::kFloat32;  // of A and B
  std::int64_t batch = 1, m = 0, n = 0, k = 0;
  std::int64_t a_strides[3] = {0, 0, 1};  // batch, row (m), column (k)
  std::int64_t b_strides[3] = {0, 0, 1};  // batch, row (k), column (n)
  std::int64_t c_strides[3] = {0, 0, 1};  // batch, row (m), column (n)
  int b_format = 0;                       // 0: b_strides; otherwise a packed layout from Matmul::register_format
  float alpha = 1.0f;
  bool col_scale = false;
  bool bias = false;
  bool gelu = false;
  bool accumulate = false;

  auto key() const {
    return std::make_tuple(static_cast<int>(type), batch, m, n, k, a_strides[0], a_strides[1], a_strides[2],
                           b_strides[0], b_strides[1], b_strides[2], c_strides[0], c_strides[1], c_strides[2], b_format,
                           alpha, col_scale, bias, gelu, accumulate);
  }

  // Plain row-major A (m x k, leading dimension lda) times the transpose of row-major
  // weights W (n x k, leading dimension ldw), into row-major C (leading dimension ldc).
  static MatmulShape linear(ElementType type, std::int64_t m, std::int64_t n, std::int64_t k, std::int64_t lda,
                            std::int64_t ldw, std::int64_t ldc);
};

struct MatmulOperands {
  const void* a = nullptr;
  const void* b = nullptr;
  float* c = nullptr;
  const float* col_scale = nullptr;  // n values
  const float* bias = nullptr;       // n values
};

class Matmul {
 public:
  Matmul();
  ~Matmul();
  Matmul(const Matmul&) = delete;
  Matmul& operator=(const Matmul&) = delete;

  void run(const MatmulShape& shape, const MatmulOperands& operands);

  // Identifies a packed weight layout (process-wide; equal layouts share an id > 0).
  static int register_format(const dnnl::memory::desc& desc);

  // The oneDNN kernel that runs products of this shape ("gemm:jit", "brg:avx512_core", "ref:any"...).
  std::string implementation(const MatmulShape& shape);

  // Number of distinct primitives built so far.
  std::size_t cached() const;

 private:
  struct Entry;
  Entry& entry_for(const MatmulShape& shape);

  mutable std::mutex mutex_;
  dnnl::stream stream_;
  std::map<decltype(MatmulShape{}.key()), std::unique_ptr<Entry>> cache_;
};

}  // namespace asr
