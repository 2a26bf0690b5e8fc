#include "kelvaro_pro/audio/wav_conversion.h"

#include "platform/files.h"

namespace kelvaro_pro::audio {

std::filesystem::path WavConversion::create_temporary_wav() {
  const std::filesystem::path dir = std::filesystem::absolute(std::filesystem::temp_directory_path());
  return platform::create_temporary_file(dir, TEMP_PREFIX, TEMP_SUFFIX);
}

std::string WavConversion::ffmpeg_file_argument(const std::filesystem::path& path) {
  return "file:" + std::filesystem::absolute(path).string();
}

std::vector<std::string> WavConversion::ffmpeg_arguments(const std::filesystem::path& source,
                                                         const std::filesystem::path& wav) {
  return {"ffmpeg", "-nostdin", "-y", "-i",  ffmpeg_file_argument(source), "-vn", "-ac", "2",
          "-ar",    "44100",    "-f", "wav", ffmpeg_file_argument(wav)};
}

}  // namespace kelvaro_pro::audio
