#include "kelvaro_pro/audio/wav_conversion.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace kelvaro_pro::audio {

std::filesystem::path WavConversion::create_temporary_wav() {
    const std::filesystem::path dir = std::filesystem::absolute(std::filesystem::temp_directory_path());
    std::string name = (dir / (std::string(TEMP_PREFIX) + "XXXXXX" + TEMP_SUFFIX)).string();
    const int suffix_len = static_cast<int>(std::string_view(TEMP_SUFFIX).size());
    const int fd = ::mkostemps(name.data(), suffix_len, O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), name);
    ::close(fd);
    return std::filesystem::path(name);
}

std::string WavConversion::ffmpeg_file_argument(const std::filesystem::path& path) {
    return "file:" + std::filesystem::absolute(path).string();
}

std::vector<std::string> WavConversion::ffmpeg_arguments(const std::filesystem::path& source,
                                                         const std::filesystem::path& wav) {
    return {"ffmpeg", "-nostdin", "-y", "-i", ffmpeg_file_argument(source), "-vn", "-ac", "2",
            "-ar", "44100", "-f", "wav", ffmpeg_file_argument(wav)};
}

}  // namespace kelvaro_pro::audio
