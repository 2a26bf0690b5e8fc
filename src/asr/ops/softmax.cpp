#include "asr/ops/softmax.h"

#include <algorithm>
#include <cmath>

#include "asr/ops/fast_exp.h"

namespace asr::ops {

void Softmax::run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld) {
  if (rows == 0 || cols == 0) return;
  if (cols < 64) {
    for (std::int64_t r = 0; r < rows; ++r) softmax_prefix(data + r * ld, cols, cols);
    return;
  }
  primitives_.run(data, rows, cols, ld, [](const dnnl::memory::desc& md, const dnnl::engine& engine) {
    dnnl::softmax_forward::desc d(dnnl::prop_kind::forward_inference, md, 1);
    return dnnl::softmax_forward(dnnl::softmax_forward::primitive_desc(d, engine));
  });
}

void softmax_prefix(float* row, std::int64_t valid, std::int64_t cols) {
  if (valid <= 0) {
    std::fill(row, row + cols, 0.0f);
    return;
  }
  const float mx = max_value(row, valid);
  const double sum = exp_in_place(row, valid, mx);
  const float inv = static_cast<float>(1.0 / sum);
  for (std::int64_t i = 0; i < valid; ++i) row[i] *= inv;
  for (std::int64_t i = valid; i < cols; ++i) row[i] = 0.0f;
}

}  // namespace asr::ops
