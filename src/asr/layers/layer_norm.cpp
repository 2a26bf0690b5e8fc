#include "asr/layers/layer_norm.h"

#include <stdexcept>

#include "asr/ops/layer_norm.h"

namespace asr {

LayerNorm::LayerNorm(const ModelFile& file, const std::string& scope)
    : gamma_(file.to_float(scope + "/gamma")), beta_(file.to_float(scope + "/beta")) {
  if (gamma_.size() != beta_.size() || gamma_.empty())
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + scope +
                             " com tamanhos incompatíveis)");
}

void LayerNorm::forward(const float* x, std::int64_t ldx, float* y, std::int64_t ldy, std::int64_t rows) const {
  ops::layer_norm(x, ldx, y, ldy, rows, dim(), gamma_.data(), beta_.data(), kEpsilon);
}

}  // namespace asr
