#include "asr/layers/linear.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "asr/ops/quantize.h"
#include "asr/primitives/int8_product.h"

namespace asr {

Linear::Linear(const ModelFile& file, const std::string& scope, bool int8, bool native_int8) : int8_(int8) {
  const ModelVariable& w = file.get(scope + "/weight");
  if (w.rank() != 2)
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + w.name +
                             " deveria ter 2 dimensões)");
  out_ = w.dim(0);
  in_ = w.dim(1);
  const std::int64_t in = in_;

  // int8 files: the converter's per-row scales (q = round(w * scale)).
  std::vector<float> file_inv_scale;
  if (w.type == DataType::kInt8) {
    const ModelVariable& s = file.get(scope + "/weight_scale");
    if (s.elements() != out_ && s.elements() != 1)
      throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + s.name +
                               " com tamanho incompatível)");
    std::vector<float> scale = file.to_float(s.name);
    if (scale.size() == 1) scale.assign(static_cast<std::size_t>(out_), scale[0]);
    file_inv_scale.resize(scale.size());
    for (std::size_t r = 0; r < scale.size(); ++r) file_inv_scale[r] = 1.0f / scale[r];
  }
  const bool quantised = int8_;                // int8 values, as the file has them or quantised here
  const bool widened = int8_ && !native_int8;  // ... multiplied out again for float32 products
  if (widened) int8_ = false;
  if (int8_) inv_scale_.resize(static_cast<std::size_t>(out_));
  float* inv_scale = inv_scale_.data();
  const float* file_inv = file_inv_scale.data();
  const auto* file_q = reinterpret_cast<const std::int8_t*>(w.data);

  // Float weights are quantised with the converter's rule: scale = 127 / max|row|, rounded half
  // to even (rows of zeros stay zeros). Each block of rows is converted on its way into the
  // packed matrix.
  WeightMatrix::RowSource rows;
  if (w.type == DataType::kInt8 && int8_) {
    rows = [=](std::int64_t first, std::int64_t count, void* out) {
      std::memcpy(out, file_q + first * in, static_cast<std::size_t>(count * in));
      std::copy(file_inv + first, file_inv + first + count, inv_scale + first);
    };
  } else if (w.type == DataType::kInt8) {
    rows = [=](std::int64_t first, std::int64_t count, void* out) {
      auto* values = static_cast<float*>(out);
      for (std::int64_t r = 0; r < count; ++r) {
        const float inv = file_inv[first + r];
        for (std::int64_t c = 0; c < in; ++c)
          values[r * in + c] = static_cast<float>(file_q[(first + r) * in + c]) * inv;
      }
    };
  } else if (quantised) {
    rows = [&w, in, inv_scale, widened](std::int64_t first, std::int64_t count, void* out) {
      thread_local std::vector<float> values;
      thread_local std::vector<std::int8_t> q;
      values.resize(static_cast<std::size_t>(count * in));
      w.to_float(static_cast<std::size_t>(first * in), static_cast<std::size_t>(count * in), values.data());
      if (!widened) {
        ops::quantize_rows(values.data(), in, count, in, static_cast<std::int8_t*>(out), inv_scale + first);
        return;
      }
      q.resize(static_cast<std::size_t>(count * in));
      float row_inv[WeightMatrix::kRowBlock];
      ops::quantize_rows(values.data(), in, count, in, q.data(), row_inv);
      auto* widened_values = static_cast<float*>(out);
      for (std::int64_t r = 0; r < count; ++r)
        for (std::int64_t c = 0; c < in; ++c)
          widened_values[r * in + c] = static_cast<float>(q[static_cast<std::size_t>(r * in + c)]) * row_inv[r];
    };
  } else {
    rows = [&w, in](std::int64_t first, std::int64_t count, void* out) {
      w.to_float(static_cast<std::size_t>(first * in), static_cast<std::size_t>(count * in), static_cast<float*>(out));
    };
  }
  weights_ = WeightMatrix(int8_ ? ElementType::kInt8 : ElementType::kFloat32, out_, in_, rows);
  file.release_pages(w);
  if (const ModelVariable* b = file.find(scope + "/bias")) {
    if (b->elements() != out_)
      throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() + " (" + b->name +
                               " com tamanho incompatível)");
    bias_ = file.to_float(b->name);
  }
}

void Linear::forward(Workspace& ws, const float* x, std::int64_t rows, std::int64_t ldx, float* y, std::int64_t ldy,
                     Epilogue epilogue) const {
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
void Linear::forward_int8(Workspace& ws, const float* x, std::int64_t rows, std::int64_t ldx, float* y,
                          std::int64_t ldy, Epilogue epilogue) const {
  std::int8_t* qx = grown(ws.quantized, rows * in_);
  float* qx_inv_scale = grown(ws.row_scales, rows);
  ops::quantize_rows(x, ldx, rows, in_, qx, qx_inv_scale);

  if (weights_.row_major() && Int8Product::preferred()) {
    // Scales, bias and accumulation are applied as each output is made.
    Int8Product::Operands op;
    op.x = qx;
    op.ldx = in_;
    op.w = static_cast<const std::int8_t*>(weights_.data());
    op.ldw = in_;
    op.row_scale = qx_inv_scale;
    op.col_scale = inv_scale_.data();
    op.bias = bias_.empty() ? nullptr : bias_.data();
    op.y = y;
    op.ldy = ldy;
    op.accumulate = epilogue.accumulate;
    Int8Product::run(rows, out_, in_, op);
    if (epilogue.gelu) ws.gelu.run(y, rows, out_, ldy);
    return;
  }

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
