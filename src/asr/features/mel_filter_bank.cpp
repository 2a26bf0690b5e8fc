#include "asr/features/mel_filter_bank.h"

#include <algorithm>
#include <cmath>

namespace asr {

namespace {

// Slaney mel scale: linear below 1 kHz, logarithmic above.
constexpr double kFSp = 200.0 / 3.0;
constexpr double kMinLogHz = 1000.0;
constexpr double kMinLogMel = kMinLogHz / kFSp;

double hz_to_mel(double hz) {
  if (hz < kMinLogHz) return hz / kFSp;
  return kMinLogMel + std::log(hz / kMinLogHz) / (std::log(6.4) / 27.0);
}

double mel_to_hz(double mel) {
  if (mel < kMinLogMel) return kFSp * mel;
  return kMinLogHz * std::exp((std::log(6.4) / 27.0) * (mel - kMinLogMel));
}

}  // namespace

MelFilterBank::MelFilterBank(int sample_rate, int n_fft, int n_mels) : n_mels_(n_mels), n_bins_(n_fft / 2 + 1) {
  const double max_mel = hz_to_mel(sample_rate / 2.0);
  std::vector<double> freqs(static_cast<std::size_t>(n_mels) + 2);
  for (int i = 0; i < n_mels + 2; ++i) freqs[static_cast<std::size_t>(i)] = mel_to_hz(i * (max_mel / (n_mels + 1)));
  std::vector<double> fft_freqs(static_cast<std::size_t>(n_bins_));
  for (int b = 0; b < n_bins_; ++b)
    fft_freqs[static_cast<std::size_t>(b)] = static_cast<double>(b) * sample_rate / n_fft;

  weights_.assign(static_cast<std::size_t>(n_mels) * n_bins_, 0.0f);
  span_.assign(static_cast<std::size_t>(n_mels), {0, 0});
  for (int m = 0; m < n_mels; ++m) {
    const double f0 = freqs[m], f1 = freqs[m + 1], f2 = freqs[m + 2];
    const double enorm = 2.0 / (f2 - f0);
    int lo = n_bins_, hi = 0;
    for (int b = 0; b < n_bins_; ++b) {
      const double lower = (fft_freqs[b] - f0) / (f1 - f0);
      const double upper = (f2 - fft_freqs[b]) / (f2 - f1);
      const double w = std::max(0.0, std::min(lower, upper)) * enorm;
      weights_[static_cast<std::size_t>(m) * n_bins_ + b] = static_cast<float>(w);
      if (w > 0) {
        lo = std::min(lo, b);
        hi = std::max(hi, b + 1);
      }
    }
    if (lo > hi) lo = hi = 0;
    span_[static_cast<std::size_t>(m)] = {lo, hi};
  }
}

}  // namespace asr
