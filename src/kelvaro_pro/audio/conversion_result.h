#pragma once
// What a preview conversion thread reports to the player.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvaro_pro::audio {

struct ConversionResult {
  int generation = 0;                             // the load it was started for
  std::filesystem::path source_path;              // the media file converted
  std::optional<std::filesystem::path> wav_path;  // temporary WAV, when one was created
  double duration_sec = 0.0;                      // 0.0 on failure
  std::optional<std::string> error;               // absent on success
};

}  // namespace kelvaro_pro::audio
