#pragma once
// Exact GELU, x * Phi(x) with the error function, in place over a [rows x cols] view
// (a cached oneDNN eltwise primitive: vectorised erf).

#include <oneapi/dnnl/dnnl.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

namespace asr::ops {

class Gelu {
 public:
  Gelu();
  void run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld);

 private:
  std::mutex mutex_;
  dnnl::stream stream_;
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>,
           std::pair<dnnl::eltwise_forward, dnnl::memory::desc>>
      cache_;
};

}  // namespace asr::ops
