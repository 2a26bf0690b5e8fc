#pragma once
// Row-wise softmax, in place. Long rows go through a cached oneDNN primitive (vectorised exp);
// short rows and masked rows use a plain loop.

#include <oneapi/dnnl/dnnl.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

namespace asr::ops {

class Softmax {
 public:
  Softmax();
  // data: [rows x cols] with leading dimension ld.
  void run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld);

 private:
  std::mutex mutex_;
  dnnl::stream stream_;
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>,
           std::pair<dnnl::softmax_forward, dnnl::memory::desc>>
      cache_;
};

// Softmax of the first `valid` entries of a row; entries [valid, cols) become 0.
void softmax_prefix(float* row, std::int64_t valid, std::int64_t cols);

}  // namespace asr::ops
