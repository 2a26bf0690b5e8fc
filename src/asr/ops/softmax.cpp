#include "asr/ops/softmax.h"

#include <algorithm>
#include <cmath>

#include "asr/device/cpu_device.h"

namespace asr::ops {

Softmax::Softmax() : stream_(CpuDevice::instance().engine()) {}

void Softmax::run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld) {
  if (rows == 0 || cols == 0) return;
  if (cols < 64) {
    for (std::int64_t r = 0; r < rows; ++r) softmax_prefix(data + r * ld, cols, cols);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const auto key = std::make_tuple(rows, cols, ld);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    const auto& engine = CpuDevice::instance().engine();
    dnnl::memory::desc md({rows, cols}, dnnl::memory::data_type::f32, dnnl::memory::dims{ld, 1});
    dnnl::softmax_forward::desc d(dnnl::prop_kind::forward_inference, md, 1);
    dnnl::softmax_forward::primitive_desc pd(d, engine);
    it = cache_.emplace(key, std::make_pair(dnnl::softmax_forward(pd), md)).first;
  }
  dnnl::memory mem(it->second.second, CpuDevice::instance().engine(), data);
  it->second.first.execute(stream_, {{DNNL_ARG_SRC, mem}, {DNNL_ARG_DST, mem}});
  stream_.wait();
}

void softmax_prefix(float* row, std::int64_t valid, std::int64_t cols) {
  float mx = -INFINITY;
  for (std::int64_t i = 0; i < valid; ++i) mx = std::max(mx, row[i]);
  double sum = 0.0;
  for (std::int64_t i = 0; i < valid; ++i) {
    row[i] = std::exp(row[i] - mx);
    sum += row[i];
  }
  const float inv = static_cast<float>(1.0 / sum);
  for (std::int64_t i = 0; i < valid; ++i) row[i] *= inv;
  for (std::int64_t i = valid; i < cols; ++i) row[i] = 0.0f;
}

}  // namespace asr::ops
