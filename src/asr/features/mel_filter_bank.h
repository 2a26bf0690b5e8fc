#pragma once
// Slaney-style mel filters (librosa's mel(htk=False, norm="slaney")), computed in double precision
// and stored as float32 rows over the rfft bins, with each row's non-zero span.

#include <vector>

namespace asr {

class MelFilterBank {
 public:
  MelFilterBank(int sample_rate, int n_fft, int n_mels);

  int n_mels() const { return n_mels_; }
  int n_bins() const { return n_bins_; }
  const float* row(int m) const { return weights_.data() + static_cast<std::size_t>(m) * n_bins_; }
  int first_bin(int m) const { return span_[static_cast<std::size_t>(m)].first; }
  int last_bin(int m) const { return span_[static_cast<std::size_t>(m)].second; }  // exclusive

 private:
  int n_mels_;
  int n_bins_;
  std::vector<float> weights_;
  std::vector<std::pair<int, int>> span_;
};

}  // namespace asr
