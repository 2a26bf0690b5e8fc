#pragma once
// Whisper's log-mel features: n_fft 400, hop 160, periodic Hann window, Slaney mel filters,
// log10 with a 1e-10 floor, clamped to (max - 8), then (x + 4) / 4.

#include <vector>

namespace asr {

class LogMelSpectrogram {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kNFft = 400;
  static constexpr int kHop = 160;
  static constexpr int kChunkSamples = 480000;  // 30 s
  static constexpr int kChunkFrames = 3000;

  explicit LogMelSpectrogram(int n_mels = 80);
  ~LogMelSpectrogram();
  LogMelSpectrogram(const LogMelSpectrogram&) = delete;
  LogMelSpectrogram& operator=(const LogMelSpectrogram&) = delete;

  int n_mels() const;

  // Features of the whole signal, with `padding` zero samples appended first (the transcription
  // loop passes one hop, 160 samples, as faster-whisper does). Row-major [n_mels x n_frames];
  // n_frames = (samples + padding) / hop, the trailing STFT frame dropped as the reference does.
  std::vector<float> compute(const std::vector<float>& audio, int padding, int& n_frames) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace asr
