#pragma once
// In-place log-softmax of one row, in single precision.

#include <algorithm>
#include <cmath>

namespace asr {

inline void log_softmax_row(float* row, int n) {
  float max_v = row[0];
  for (int i = 1; i < n; ++i) max_v = std::max(max_v, row[i]);
  float sum = 0.f;
  for (int i = 0; i < n; ++i) sum += std::exp(row[i] - max_v);
  const float log_sum = std::log(sum);
  for (int i = 0; i < n; ++i) row[i] = row[i] - max_v - log_sum;
}

}  // namespace asr
