#pragma once
// A weight matrix W [n x k] (row-major in the model file) packed once, at load, into the blocked
// layout oneDNN's matrix kernels read B = W^T in. Products then skip the per-call repacking that
// dominates small batches (one decoder step reads every weight once).
//
// Packing takes W a block of rows at a time from a RowSource, on every thread at once, so a
// converted (widened or quantised) copy of the whole matrix never exists beside the packed one.

#include <oneapi/dnnl/dnnl.hpp>

#include <cstdint>
#include <functional>
#include <vector>

#include "asr/primitives/matmul.h"

namespace asr {

class WeightMatrix {
 public:
  // Writes rows [first, first + count) of W, row-major ([count x k]), as float32 or int8 (the
  // matrix's type) into `out`. Called from several threads at once, for disjoint rows; count is
  // at most kRowBlock.
  using RowSource = std::function<void(std::int64_t first, std::int64_t count, void* out)>;
  static constexpr std::int64_t kRowBlock = 64;

  WeightMatrix() = default;
  // `w`: row-major [n x k] float32 or int8 values (copied).
  WeightMatrix(ElementType type, std::int64_t n, std::int64_t k, const void* w);
  WeightMatrix(ElementType type, std::int64_t n, std::int64_t k, const RowSource& rows);

  bool empty() const { return n_ == 0; }
  ElementType type() const { return type_; }
  std::int64_t n() const { return n_; }
  std::int64_t k() const { return k_; }
  int format() const { return format_; }  // registered with Matmul
  const void* data() const { return memory_.get_data_handle(); }
  std::size_t bytes() const { return bytes_; }
  // The layout is W's own, row-major [n x k] (leading dimension k): int8 weights on processors
  // without VNNI (Int8Product reads them so), and layouts the packer does not write.
  bool row_major() const { return row_major_; }
  const dnnl::memory::desc& desc() const { return desc_; }

  // Row r of W as float32, each value multiplied by `scale`.
  void row(std::int64_t r, float* out, float scale = 1.0f) const;

  // The B operand of x . W^T (for MatmulShape::linear products).
  void describe(MatmulShape& shape) const { shape.b_format = format_; }

 private:
  void pack(const RowSource& rows);

  ElementType type_ = ElementType::kFloat32;
  std::int64_t n_ = 0, k_ = 0;
  int format_ = 0;
  bool row_major_ = false;
  std::size_t bytes_ = 0;
  dnnl::memory memory_;
  std::vector<std::int64_t> k_offsets_;  // element offset of (k, n = 0)
  dnnl::memory::desc desc_;
};

}  // namespace asr
