#pragma once
// In-place log-softmax of one row, in single precision (the exponentials summed in double).

#include <cmath>

#include "asr/ops/fast_exp.h"

namespace asr {

inline void log_softmax_row(float* row, int n) {
  const float max_v = ops::max_value(row, n);
  const float log_sum = static_cast<float>(std::log(ops::sum_exp(row, n, max_v)));
  for (int i = 0; i < n; ++i) row[i] = row[i] - max_v - log_sum;
}

}  // namespace asr
