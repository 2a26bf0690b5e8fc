#pragma once
// The pieces of a preview conversion that need no player state: the temporary
// WAV file and FFmpeg's argument list.

#include <filesystem>
#include <string>
#include <vector>

namespace kelvaro_pro::audio {

class WavConversion {
 public:
  static constexpr const char* TEMP_PREFIX = "vocalune_";
  static constexpr const char* TEMP_SUFFIX = ".wav";

  // Creates a new, empty file "vocalune_XXXXXX.wav" (unique name, owner-only
  // access) in the system's temporary directory, closes it and returns its
  // absolute path. Throws std::system_error with the operating system's message.
  static std::filesystem::path create_temporary_wav();

  // How a local path is handed to FFmpeg: absolute and behind the "file:"
  // protocol prefix, so that no name ("-i", "concat:a|b", "http:x") can be
  // read as an option or as another protocol.
  static std::string ffmpeg_file_argument(const std::filesystem::path& path);

  // "ffmpeg -nostdin -y -i <source> -vn -ac 2 -ar 44100 -f wav <wav>": the
  // source's audio as 16-bit PCM, two channels at 44,100 Hz, overwriting the
  // (empty) temporary file.
  static std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& source,
                                                   const std::filesystem::path& wav);
};

}  // namespace kelvaro_pro::audio
