#include "asr/layers/linear.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "asr/ops/quantize.h"

namespace asr {

Linear::Linear(const ModelFile& file, const std::string& scope, bool int8, bool native_int8)
    : int8_(int8) {
  const ModelVariable& w = file.get(scope + "/weight");
  if (w.rank() != 2)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" +
                             w.name + " deveria ter 2 dimensões)");
  out_ = w.dim(0);
  in_ = w.dim(1);
  const auto n = static_cast<std::size_t>(out_ * in_);

  std::vector<std::int8_t> q;  // int8 values, when the layer is int8
  std::vector<float> values;   // float values otherwise
  if (w.type == DataType::kInt8) {
    const ModelVariable& s = file.get(scope + "/weight_scale");
    if (s.elements() != out_ && s.elements() != 1)
      throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" +
                               s.name + " com tamanho incompatível)");
    std::vector<float> scale = file.to_float(s.name);
    if (scale.size() == 1) scale.assign(static_cast<std::size_t>(out_), scale[0]);
    const auto* src = reinterpret_cast<const std::int8_t*>(w.data);
    if (int8_) {
      q.assign(src, src + n);
      inv_scale_.resize(scale.size());
      for (std::size_t r = 0; r < scale.size(); ++r) inv_scale_[r] = 1.0f / scale[r];
    } else {
      values.resize(n);
      for (std::int64_t r = 0; r < out_; ++r) {
        const float inv = 1.0f / scale[static_cast<std::size_t>(r)];
        for (std::int64_t c = 0; c < in_; ++c) {
          const auto i = static_cast<std::size_t>(r * in_ + c);
          values[i] = static_cast<float>(src[i]) * inv;
        }
      }
    }
  } else {
    values = file.to_float(w.name);
    if (int8_) {
      q.resize(n);
      inv_scale_.resize(static_cast<std::size_t>(out_));
      // Same rule as the converter: scale = 127 / max|row| (rows of zeros keep scale 1).
      for (std::int64_t r = 0; r < out_; ++r) {
        const float* row = values.data() + r * in_;
        float amax = 0.0f;
        for (std::int64_t c = 0; c < in_; ++c) amax = std::max(amax, std::fabs(row[c]));
        const float scale = amax == 0.0f ? 1.0f : 127.0f / amax;
        for (std::int64_t c = 0; c < in_; ++c)
          q[static_cast<std::size_t>(r * in_ + c)] =
              static_cast<std::int8_t>(std::clamp(std::nearbyint(row[c] * scale), -127.0f, 127.0f));
        inv_scale_[static_cast<std::size_t>(r)] = 1.0f / scale;
      }
      std::vector<float>().swap(values);
    }
  }
  if (int8_ && !native_int8) {
    values.resize(n);
    for (std::int64_t r = 0; r < out_; ++r) {
      const float inv = inv_scale_[static_cast<std::size_t>(r)];
      for (std::int64_t c = 0; c < in_; ++c) {
        const auto i = static_cast<std::size_t>(r * in_ + c);
        values[i] = static_cast<float>(q[i]) * inv;
      }
    }
    std::vector<std::int8_t>().swap(q);
    std::vector<float>().swap(inv_scale_);
    int8_ = false;
  }
  weights_ = int8_ ? WeightMatrix(ElementType::kInt8, out_, in_, q.data())
                   : WeightMatrix(ElementType::kFloat32, out_, in_, values.data());
  if (const ModelVariable* b = file.find(scope + "/bias")) {
    if (b->elements() != out_)
      throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" +
                               b->name + " com tamanho incompatível)");
    bias_ = file.to_float(b->name);
  }
}

void Linear::forward(Workspace& ws, const float* x, std::int64_t rows, std::int64_t ldx,
                     float* y, std::int64_t ldy, Epilogue epilogue) const {
  if (rows == 0) return;
  if (int8_) {
    forward_int8(ws, x, rows, ldx, y, ldy, epilogue);
    return;
  }
  MatmulShape shape = MatmulShape::linear(ElementType::kFloat32, rows, out_, in_, ldx, in_, ldy);
  weights_.describe(shape);
  MatmulOperands op;
  op.a = x;
  op.b = weights_.data();
  op.c = y;
  op.bias = bias_.empty() ? nullptr : bias_.data();
  shape.bias = op.bias != nullptr;
  shape.gelu = epilogue.gelu;
  shape.accumulate = epilogue.accumulate;
  ws.matmul.run(shape, op);
}

// y = (qx . qw^T) * col_scale[n] * row_scale[m] + bias[n], then GELU or accumulation. The matmul
// applies the per-column scale; rows are rescaled here.
void Linear::forward_int8(Workspace& ws, const float* x, std::int64_t rows, std::int64_t ldx,
                          float* y, std::int64_t ldy, Epilogue epilogue) const {
  std::int8_t* qx = grown(ws.quantized, rows * in_);
  float* qx_inv_scale = grown(ws.row_scales, rows);
  ops::quantize_rows(x, ldx, rows, in_, qx, qx_inv_scale);

  float* target = y;
  std::int64_t ldt = ldy;
  if (epilogue.accumulate) {
    target = grown(ws.products, rows * out_);
    ldt = out_;
  }
  MatmulShape shape = MatmulShape::linear(ElementType::kInt8, rows, out_, in_, in_, in_, ldt);
  weights_.describe(shape);
  shape.col_scale = true;
  MatmulOperands op;
  op.a = qx;
  op.b = weights_.data();
  op.c = target;
  op.col_scale = inv_scale_.data();
  ws.matmul.run(shape, op);

  const float* bias = bias_.empty() ? nullptr : bias_.data();
  const float* row_scale = qx_inv_scale;
  const std::int64_t n = out_;
  const bool accumulate = epilogue.accumulate;
#pragma omp parallel for schedule(static) if (rows * n > 65536)
  for (std::int64_t r = 0; r < rows; ++r) {
    const float s = row_scale[r];
    const float* t = target + r * ldt;
    float* out = y + r * ldy;
    if (accumulate) {
      if (bias) {
#pragma omp simd
        for (std::int64_t i = 0; i < n; ++i) out[i] += t[i] * s + bias[i];
      } else {
#pragma omp simd
        for (std::int64_t i = 0; i < n; ++i) out[i] += t[i] * s;
      }
    } else {
      float* w = target + r * ldt;
      if (bias) {
#pragma omp simd
        for (std::int64_t i = 0; i < n; ++i) w[i] = w[i] * s + bias[i];
      } else {
#pragma omp simd
        for (std::int64_t i = 0; i < n; ++i) w[i] *= s;
      }
    }
  }
  if (epilogue.gelu) ws.gelu.run(y, rows, n, ldy);
}

void Linear::weight_row(std::int64_t r, float* out) const {
  if (r < 0 || r >= out_) throw std::out_of_range("Linear::weight_row: índice fora do intervalo");
  weights_.row(r, out, int8_ ? inv_scale_[static_cast<std::size_t>(r)] : 1.0f);
}

std::size_t Linear::weight_bytes() const {
  return weights_.bytes() + inv_scale_.size() * sizeof(float) + bias_.size() * sizeof(float);
}

}  // namespace asr
