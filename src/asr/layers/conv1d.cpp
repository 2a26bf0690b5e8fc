#include "asr/layers/conv1d.h"

#include <stdexcept>

namespace asr {

Conv1d::Conv1d(const ModelFile& file, const std::string& scope, int stride, int padding)
    : stride_(stride), padding_(padding) {
  const ModelVariable& w = file.get(scope + "/weight");
  if (w.rank() != 3)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + w.name +
                             " deveria ter 3 dimensões)");
  out_ = w.dim(0);
  in_ = w.dim(1);
  kernel_ = w.dim(2);
  std::vector<float> weight = file.to_float(w.name);
  if (w.type == DataType::kInt8) {
    const std::vector<float> scale = file.to_float(scope + "/weight_scale");
    const std::int64_t row = in_ * kernel_;
    for (std::int64_t o = 0; o < out_; ++o) {
      const float inv = 1.0f / scale[scale.size() == 1 ? 0 : static_cast<std::size_t>(o)];
      for (std::int64_t i = 0; i < row; ++i) weight[static_cast<std::size_t>(o * row + i)] *= inv;
    }
  }
  weight_ = WeightMatrix(ElementType::kFloat32, out_, in_ * kernel_, weight.data());
  bias_ = file.to_float(scope + "/bias");
  if (static_cast<std::int64_t>(bias_.size()) != out_)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + scope +
                             "/bias com tamanho incompatível)");
}

void Conv1d::forward_gelu(Workspace& ws, const float* x, std::int64_t length, bool channels_first, float* y) const {
  const std::int64_t out_length = output_length(length);
  const std::int64_t row = in_ * kernel_;
  float* cols = grown(ws.columns, out_length * row);
  // columns[t][c * k + j] = x[c][t * stride + j - padding] (0 outside the signal)
#pragma omp parallel for schedule(static)
  for (std::int64_t t = 0; t < out_length; ++t) {
    float* dst = cols + t * row;
    for (std::int64_t j = 0; j < kernel_; ++j) {
      const std::int64_t src = t * stride_ + j - padding_;
      const bool inside = src >= 0 && src < length;
      for (std::int64_t c = 0; c < in_; ++c) {
        float v = 0.0f;
        if (inside) v = channels_first ? x[c * length + src] : x[src * in_ + c];
        dst[c * kernel_ + j] = v;
      }
    }
  }
  MatmulShape shape = MatmulShape::linear(ElementType::kFloat32, out_length, out_, row, row, row, out_);
  weight_.describe(shape);
  shape.bias = true;
  shape.gelu = true;
  MatmulOperands op;
  op.a = cols;
  op.b = weight_.data();
  op.c = y;
  op.bias = bias_.data();
  ws.matmul.run(shape, op);
}

}  // namespace asr
