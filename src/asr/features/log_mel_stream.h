#pragma once
// The log-mel features of a recording computed a stretch at a time, so that neither its samples
// nor its spectrogram are ever whole in memory. The features' clamp depends on the largest value
// of the whole recording, so the constructor reads it through once; after that, frames are
// computed on demand as the reader moves forward, reading the recording a second time.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asr/audio/sample_source.h"
#include "asr/features/log_mel_spectrogram.h"
#include "asr/primitives/interrupt.h"

namespace asr {

class LogMelStream {
 public:
  // Opens the recording from its start (called once per pass, and again to go back).
  using Opener = std::function<std::unique_ptr<SampleSource>()>;

  // `mel` must outlive the stream; `padding` zero samples follow the recording (as
  // LogMelSpectrogram::compute appends them); `name` names the recording in messages;
  // `interrupt` is asked for every 30 s of the first reading. Throws what the source (or the
  // interrupt) throws.
  LogMelStream(const LogMelSpectrogram& mel, Opener open, int padding, std::string name,
               const Interrupt& interrupt = {});

  int n_mels() const { return mel_.n_mels(); }
  int n_frames() const { return n_frames_; }
  long audio_samples() const { return audio_samples_; }

  // Writes the features of frames [first, first + count) to out[m * stride + (f - first)],
  // exactly as LogMelSpectrogram::compute gives them. Cheapest when `first` never decreases:
  // going back before the frames still held reads the recording again from its start. Throws
  // std::out_of_range past the frames, std::runtime_error when the recording changed since it
  // was first read.
  void read_frames(int first, int count, float* out, std::size_t stride);

 private:
  // Frames per computed block: a window of Whisper's input spans at most two.
  static constexpr long kBlockFrames = LogMelSpectrogram::kChunkFrames;
  const std::vector<float>& block(long index);
  void restart();
  void drop_samples_before(long sample);

  const LogMelSpectrogram& mel_;
  Opener open_;
  std::string name_;
  long audio_samples_ = 0;
  long length_ = 0;  // audio plus padding
  int n_frames_ = 0;
  float max_ = 0;

  // The second reading: the samples still needed and the normalised blocks still held.
  std::unique_ptr<SampleSource> source_;
  std::vector<float> samples_;
  long samples_offset_ = 0;
  std::map<long, std::vector<float>> blocks_;
};

}  // namespace asr
