#pragma once
// Media file -> 16 kHz mono float samples (first audio stream, channels averaged).

#include <filesystem>
#include <vector>

namespace asr {

// Throws std::runtime_error naming the file when it cannot be opened, has no audio stream or
// cannot be decoded.
std::vector<float> decode_audio(const std::filesystem::path& path, int sample_rate = 16000);

}  // namespace asr
