#pragma once
// What the fuzz targets share: a private scratch folder for the files a loader reads by path,
// and splitting one fuzz input into the several files of a model folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vp_fuzz {

// A folder of this process (under /dev/shm when it exists, else the temporary folder), made
// on first use and removed when the process ends normally.
const std::filesystem::path& scratch_dir();

// Replaces `path` with exactly `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at every kFileSeparator: the pieces, in order (an input without a separator
// is one piece). Seeds are written the same way, so the mutations keep the files apart.
inline constexpr std::string_view kFileSeparator = "\n=====\n";
std::vector<std::string_view> split_files(std::string_view input);

}  // namespace vp_fuzz
