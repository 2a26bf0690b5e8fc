#include "asr/features/log_mel_stream.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace asr {

namespace {

constexpr std::size_t kReadSamples = LogMelSpectrogram::kChunkSamples;  // 30 s per read
constexpr long kHop = LogMelSpectrogram::kHop;
constexpr long kHalf = LogMelSpectrogram::kNFft / 2;

// Frames [0, n) whose window ends inside the first `end` samples.
long frames_within(long end) { return end < kHalf ? 0 : (end - kHalf) / kHop + 1; }

}  // namespace

LogMelStream::LogMelStream(const LogMelSpectrogram& mel, Opener open, int padding, std::string name,
                           const Interrupt& interrupt)
    : mel_(mel), open_(std::move(open)), name_(std::move(name)) {
  if (padding < 0) throw std::invalid_argument("Preenchimento negativo: " + std::to_string(padding));
  // The first reading: the length and the largest value. Frames are computed as soon as their
  // samples are in, and samples no frame still needs are let go.
  std::vector<float> scratch(static_cast<std::size_t>(mel_.n_mels()) * kBlockFrames);
  float largest = -std::numeric_limits<float>::infinity();
  long next = 0;
  auto run = [&](const LogMelSpectrogram::SignalView& view, long end_frame) {
    while (next < end_frame) {
      const long count = std::min(kBlockFrames, end_frame - next);
      largest = std::max(largest, mel_.log_mel_frames(view, next, count, scratch.data(), kBlockFrames));
      next += count;
    }
  };
  auto source = open_();
  std::vector<float> buffer;
  long offset = 0;
  while (source->read(buffer, kReadSamples) > 0) {
    ask(interrupt);
    const long end = offset + static_cast<long>(buffer.size());
    // Until the end is known, the first frames reflect as in a signal of 202 samples or more.
    if (end < 2 * kHalf + 2) continue;
    run({buffer.data(), offset, static_cast<long>(buffer.size()), -1, -1}, frames_within(end));
    const long keep = std::max(0L, next * kHop - kHalf);
    buffer.erase(buffer.begin(), buffer.begin() + (keep - offset));
    offset = keep;
  }
  audio_samples_ = offset + static_cast<long>(buffer.size());
  length_ = audio_samples_ + padding;
  const long frames = length_ / kHop;  // the trailing STFT frame is dropped
  if (frames > std::numeric_limits<int>::max()) throw std::runtime_error("Gravação longa demais: " + name_);
  n_frames_ = static_cast<int>(frames);
  run({buffer.data(), offset, static_cast<long>(buffer.size()), audio_samples_, length_}, frames);
  max_ = largest;
}

void LogMelStream::restart() {
  source_ = open_();
  samples_.clear();
  samples_offset_ = 0;
  blocks_.clear();
}

void LogMelStream::drop_samples_before(long sample) {
  const long n = std::min(sample - samples_offset_, static_cast<long>(samples_.size()));
  if (n <= 0) return;
  samples_.erase(samples_.begin(), samples_.begin() + n);
  samples_offset_ += n;
}

const std::vector<float>& LogMelStream::block(long index) {
  if (const auto it = blocks_.find(index); it != blocks_.end()) return it->second;
  const long first = index * kBlockFrames;
  const long count = std::min(kBlockFrames, static_cast<long>(n_frames_) - first);
  if (!source_ || samples_offset_ > std::max(0L, first * kHop - kHalf)) restart();

  // Real samples up to the end of the block's last window (the padding needs none); the first
  // window reflects up to sample 200.
  const long needed = std::min(audio_samples_, std::max((first + count - 1) * kHop + kHalf, kHalf + 1));
  auto changed = [&] { return std::runtime_error("A gravação mudou durante a transcrição: " + name_); };
  while (samples_offset_ + static_cast<long>(samples_.size()) < needed)
    if (source_->read(samples_, kReadSamples) == 0) throw changed();
  if (samples_offset_ + static_cast<long>(samples_.size()) > audio_samples_) throw changed();

  std::vector<float> values(static_cast<std::size_t>(mel_.n_mels()) * kBlockFrames);
  mel_.log_mel_frames({samples_.data(), samples_offset_, static_cast<long>(samples_.size()), audio_samples_, length_},
                      first, count, values.data(), kBlockFrames);
  LogMelSpectrogram::normalise(values.data(), values.size(), max_);
  drop_samples_before((first + count) * kHop - kHalf);
  return blocks_.emplace(index, std::move(values)).first->second;
}

void LogMelStream::read_frames(int first, int count, float* out, std::size_t stride) {
  if (first < 0 || count < 0 || static_cast<long>(first) + count > n_frames_)
    throw std::out_of_range("Quadros " + std::to_string(first) + "+" + std::to_string(count) + " fora de " +
                            std::to_string(n_frames_));
  if (count == 0) return;
  const long first_block = first / kBlockFrames;
  // Blocks behind the reader are let go; going back before them reads the recording again.
  if (!blocks_.empty() && first_block < blocks_.begin()->first) restart();
  blocks_.erase(blocks_.begin(), blocks_.lower_bound(first_block));
  const int n_mels = mel_.n_mels();
  for (long f = first; f < static_cast<long>(first) + count;) {
    const long b = f / kBlockFrames;
    const std::vector<float>& values = block(b);
    const long n = std::min(static_cast<long>(first) + count, (b + 1) * kBlockFrames) - f;
    for (int m = 0; m < n_mels; ++m) {
      const float* src = values.data() + static_cast<std::size_t>(m) * kBlockFrames + (f - b * kBlockFrames);
      std::copy(src, src + n, out + static_cast<std::size_t>(m) * stride + static_cast<std::size_t>(f - first));
    }
    f += n;
  }
}

}  // namespace asr
