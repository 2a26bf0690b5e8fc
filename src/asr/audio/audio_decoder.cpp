#include "asr/audio/audio_decoder.h"

#include "asr/audio/media_sample_stream.h"

namespace asr {

std::vector<float> decode_audio(const std::filesystem::path& path, int sample_rate) {
  MediaSampleStream stream(path, sample_rate);
  std::vector<float> samples;
  while (stream.read(samples, std::size_t{1} << 20) > 0) {}
  return samples;
}

}  // namespace asr
