#pragma once
// A media file decoded as it is read: 16 kHz mono float samples from its first audio stream
// (channels averaged), a block at a time, so that a long recording is never whole in memory.

#include <filesystem>
#include <memory>
#include <vector>

#include "asr/audio/sample_source.h"

namespace asr {

class MediaSampleStream : public SampleSource {
 public:
  // Opens the file and its decoder. Throws std::runtime_error naming the file when it cannot be
  // opened, has no audio stream or its codec is not supported.
  explicit MediaSampleStream(const std::filesystem::path& path, int sample_rate = 16000);
  ~MediaSampleStream() override;
  MediaSampleStream(const MediaSampleStream&) = delete;
  MediaSampleStream& operator=(const MediaSampleStream&) = delete;

  // A damaged frame is skipped and a read error ends the stream early, keeping what was decoded
  // (as the reference front end does). Throws std::runtime_error at the end when nothing at all
  // could be decoded.
  std::size_t read(std::vector<float>& out, std::size_t wanted) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace asr
