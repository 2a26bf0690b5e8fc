#pragma once
// oneDNN primitives that work in place on a [rows x cols] float32 view with leading dimension
// ld: built once per shape, then reused. Calls are serialised (one stream per cache).

#include <oneapi/dnnl/dnnl.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "asr/device/cpu_device.h"

namespace asr::ops {

template <class Primitive>
class InPlacePrimitiveCache {
 public:
  InPlacePrimitiveCache() : stream_(CpuDevice::instance().engine()) {}

  // make(desc, engine) builds the primitive for the view's memory descriptor.
  template <class Make>
  void run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld, const Make& make) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& engine = CpuDevice::instance().engine();
    const auto key = std::make_tuple(rows, cols, ld);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      dnnl::memory::desc md({rows, cols}, dnnl::memory::data_type::f32, dnnl::memory::dims{ld, 1});
      it = cache_.emplace(key, std::make_pair(make(md, engine), md)).first;
    }
    dnnl::memory mem(it->second.second, engine, data);
    it->second.first.execute(stream_, {{DNNL_ARG_SRC, mem}, {DNNL_ARG_DST, mem}});
    stream_.wait();
  }

 private:
  std::mutex mutex_;
  dnnl::stream stream_;
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::pair<Primitive, dnnl::memory::desc>> cache_;
};

}  // namespace asr::ops
