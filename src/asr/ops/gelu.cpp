#include "asr/ops/gelu.h"

namespace asr::ops {

void Gelu::run(float* data, std::int64_t rows, std::int64_t cols, std::int64_t ld) {
  if (rows == 0 || cols == 0) return;
  primitives_.run(data, rows, cols, ld, [](const dnnl::memory::desc& md, const dnnl::engine& engine) {
    dnnl::eltwise_forward::desc d(dnnl::prop_kind::forward_inference, dnnl::algorithm::eltwise_gelu_erf, md, 0.0f,
                                  0.0f);
    return dnnl::eltwise_forward(dnnl::eltwise_forward::primitive_desc(d, engine));
  });
}

}  // namespace asr::ops
