#pragma once
// Layer normalisation with learned gain and bias (`scope`/gamma, `scope`/beta).

#include <cstdint>
#include <string>
#include <vector>

#include "asr/primitives/model_file.h"

namespace asr {

class LayerNorm {
 public:
  static constexpr float kEpsilon = 1e-5f;

  LayerNorm() = default;
  LayerNorm(const ModelFile& file, const std::string& scope);

  std::int64_t dim() const { return static_cast<std::int64_t>(gamma_.size()); }
  void forward(const float* x, std::int64_t ldx, float* y, std::int64_t ldy, std::int64_t rows) const;
  void forward(const float* x, float* y, std::int64_t rows) const { forward(x, dim(), y, dim(), rows); }

 private:
  std::vector<float> gamma_, beta_;
};

}  // namespace asr
