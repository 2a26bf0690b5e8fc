#pragma once
// A fully connected layer y = x . W^T + b, W stored [out x in] as in the model file. With int8
// weights (quantised per output row), activations are quantised per row and the int32 products
// rescaled in the matmul epilogue.

#include <cstdint>
#include <string>
#include <vector>

#include "asr/layers/workspace.h"
#include "asr/primitives/model_file.h"
#include "asr/primitives/weight_matrix.h"

namespace asr {

class Linear {
 public:
  struct Epilogue {
    bool gelu = false;
    bool accumulate = false;  // y += result
  };

  Linear() = default;
  // `scope` + "/weight" (+ "/weight_scale" for int8 files) (+ "/bias" when present).
  // int8: int8 weights (float ones quantised on load); otherwise float32 weights. With int8 but
  // !native_int8 the quantised weights are widened back to float32 (same values, float products)
  // for processors whose int8 products would saturate.
  Linear(const ModelFile& file, const std::string& scope, bool int8, bool native_int8 = true);

  std::int64_t in_features() const { return in_; }
  std::int64_t out_features() const { return out_; }
  bool is_int8() const { return int8_; }

  // x: [rows x in] (leading dimension ldx) -> y: [rows x out] (leading dimension ldy).
  // Scratch comes from `ws`.
  void forward(Workspace& ws, const float* x, std::int64_t rows, std::int64_t ldx, float* y, std::int64_t ldy,
               Epilogue epilogue) const;
  void forward(Workspace& ws, const float* x, std::int64_t rows, float* y, Epilogue epilogue) const {
    forward(ws, x, rows, in_, y, out_, epilogue);
  }

  // Row r of W as float32 (embedding lookup).
  void weight_row(std::int64_t r, float* out) const;

  std::size_t weight_bytes() const;

 private:
  std::int64_t in_ = 0, out_ = 0;
  bool int8_ = false;
  WeightMatrix weights_;          // float32 or int8 [out x in], packed
  std::vector<float> inv_scale_;  // int8: per output row, 1 / scale
  std::vector<float> bias_;
  void forward_int8(Workspace& ws, const float* x, std::int64_t rows, std::int64_t ldx, float* y, std::int64_t ldy,
                    Epilogue epilogue) const;
};

}  // namespace asr
