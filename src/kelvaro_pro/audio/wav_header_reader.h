#pragma once
// Reads the format and length of a PCM WAV file from its RIFF header.

#include <cstdint>
#include <filesystem>

namespace kelvaro_pro::audio {

struct WavHeaderInfo {
  std::uint16_t channels = 0;
  std::uint32_t frame_rate = 0;  // frames per second
  std::uint16_t bits_per_sample = 0;
  std::uint16_t block_align = 0;  // bytes per frame
  std::uint16_t format_tag = 0;   // 1: integer PCM, 3: float, 0xFFFE: extensible
  std::uint64_t frame_count = 0;
  std::uint64_t data_offset = 0;  // file offset of the first sample byte

  // frame_count / frame_rate, in seconds.
  double duration_sec() const;
};

class WavHeaderReader {
 public:
  // Walks the RIFF chunks up to the "data" chunk. A data size that runs past
  // the end of the file (or the 0xFFFFFFFF of a stream that was never
  // finalised) is cut to what the file holds. Throws std::runtime_error with
  // a readable message when the file cannot be opened or is not a usable WAV.
  static WavHeaderInfo read(const std::filesystem::path& path);
};

}  // namespace kelvaro_pro::audio
