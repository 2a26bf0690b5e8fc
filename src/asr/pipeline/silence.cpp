/*
 * Finds the lowest and highest value in a range of log-mel frames and judges silence from those
 * two.
 */
#include "asr/pipeline/silence.h"

#include <algorithm>

namespace asr {

bool frames_are_silent(const std::vector<float>& features, int n_mels, int n_frames, int begin, int count,
                       std::optional<double> log_mel_threshold) {
  if (!log_mel_threshold || count <= 0 || n_mels <= 0) return false;
  float lo = features[static_cast<size_t>(begin)];
  float hi = lo;
  for (int m = 0; m < n_mels; ++m) {
    const float* row = features.data() + static_cast<size_t>(m) * n_frames + begin;
    for (int f = 0; f < count; ++f) {
      lo = std::min(lo, row[f]);
      hi = std::max(hi, row[f]);
    }
  }
  // Undoes the normalisation to compare in log10 power: a highest value of -0.75 gives 4 * -0.75 -
  // 4 = -7.
  const double loudest = 4.0 * double(hi) - 4.0;
  return loudest < *log_mel_threshold || hi - lo < 1e-6f;
}

}  // namespace asr
