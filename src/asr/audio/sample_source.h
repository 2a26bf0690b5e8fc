#pragma once
// A forward-only supply of 16 kHz mono float samples: a media file being decoded, or samples
// already in memory.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace asr {

class SampleSource {
 public:
  virtual ~SampleSource() = default;

  // Appends at least `wanted` samples to `out` unless the end comes first; returns how many
  // were appended, 0 once everything has been read. Throws std::runtime_error naming the media
  // when it cannot be read.
  virtual std::size_t read(std::vector<float>& out, std::size_t wanted) = 0;
};

// Samples held in memory (shared, so that the source can be reopened without a copy).
class MemorySampleSource : public SampleSource {
 public:
  explicit MemorySampleSource(std::shared_ptr<const std::vector<float>> samples) : samples_(std::move(samples)) {}

  std::size_t read(std::vector<float>& out, std::size_t wanted) override {
    const std::size_t n = std::min(wanted, samples_->size() - position_);
    out.insert(out.end(), samples_->begin() + static_cast<std::ptrdiff_t>(position_),
               samples_->begin() + static_cast<std::ptrdiff_t>(position_ + n));
    position_ += n;
    return n;
  }

 private:
  std::shared_ptr<const std::vector<float>> samples_;
  std::size_t position_ = 0;
};

}  // namespace asr
