#pragma once
// Whisper's log-mel features: n_fft 400, hop 160, periodic Hann window, Slaney mel filters,
// log10 with a 1e-10 floor, clamped to (max - 8), then (x + 4) / 4.

#include <cstddef>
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

  // Part of a signal, for computing its features a stretch at a time: `data` holds samples
  // [offset, offset + size) of a signal whose first `audio_samples` samples are real and the
  // rest, up to `length`, zero padding. While the end is not known yet both are -1: frames then
  // reach only samples in `data` (frames at the start reflect as in a signal of at least 202
  // samples, which a caller has made sure of).
  struct SignalView {
    const float* data = nullptr;
    long offset = 0;
    long size = 0;
    long audio_samples = -1;
    long length = -1;
  };

  // Frames [first, first + count) of the signal as log10 mel power, before the clamp and the
  // scaling: out[m * stride + (f - first)]. Returns the largest value (-infinity for none).
  // Throws std::logic_error when a frame needs a sample outside `data`.
  float log_mel_frames(const SignalView& signal, long first, long count, float* out, std::size_t stride) const;

  // Clamps raw log10 values to (global_max - 8) and scales them, (x + 4) / 4.
  static void normalise(float* values, std::size_t n, float global_max);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace asr
