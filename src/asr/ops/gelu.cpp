#include "asr/ops/gelu.h"

#include "asr/device/cpu_device.h"

namespace asr::ops {

Gelu::Gelu() : stream_(CpuDevice::instance().engine()) {}

void Gelu::run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld) {
  if (rows == 0 || cols == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto key = std::make_tuple(rows, cols, ld);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    const auto& engine = CpuDevice::instance().engine();
    dnnl::memory::desc md({rows, cols}, dnnl::memory::data_type::f32, dnnl::memory::dims{ld, 1});
    dnnl::eltwise_forward::desc d(dnnl::prop_kind::forward_inference,
                                  dnnl::algorithm::eltwise_gelu_erf, md, 0.0f, 0.0f);
    dnnl::eltwise_forward::primitive_desc pd(d, engine);
    it = cache_.emplace(key, std::make_pair(dnnl::eltwise_forward(pd), md)).first;
  }
  dnnl::memory mem(it->second.second, CpuDevice::instance().engine(), data);
  it->second.first.execute(stream_, {{DNNL_ARG_SRC, mem}, {DNNL_ARG_DST, mem}});
  stream_.wait();
}

}  // namespace asr::ops
