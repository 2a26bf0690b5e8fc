#pragma once
// 1-D convolution (kernel k, zero padding, stride) as an im2col product, followed by GELU.
// Weights [out x in x k] as stored in the model file; always computed in float32.

#include <cstdint>
#include <string>
#include <vector>

#include "asr/layers/workspace.h"
#include "asr/primitives/model_file.h"
#include "asr/primitives/weight_matrix.h"

namespace asr {

class Conv1d {
 public:
  Conv1d() = default;
  Conv1d(const ModelFile& file, const std::string& scope, int stride, int padding);

  std::int64_t in_channels() const { return in_; }
  std::int64_t out_channels() const { return out_; }
  std::int64_t output_length(std::int64_t input_length) const {
    return (input_length + 2 * padding_ - kernel_) / stride_ + 1;
  }

  // Input [in x length] when channels_first, else [length x in]; output [out_length x out]
  // (time-major), with GELU applied. Scratch comes from `ws`.
  void forward_gelu(Workspace& ws, const float* x, std::int64_t length, bool channels_first, float* y) const;

 private:
  std::int64_t in_ = 0, out_ = 0, kernel_ = 0;
  int stride_ = 1, padding_ = 0;
  WeightMatrix weight_;  // [out x (in * k)], packed
  std::vector<float> bias_;
};

}  // namespace asr
