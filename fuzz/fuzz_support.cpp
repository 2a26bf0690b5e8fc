/*
 * Turns one fuzz input into pieces held in memory and files on disk, for loaders that accept only
 * a path.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace vp_fuzz {

namespace {

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    path = base / ("vocalune-fuzz-" + std::to_string(::getpid()));
    // A process that crashed skips the destructor, so a folder left under a reused process id is
    // cleared first.
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& scratch_dir() {
  static const ScratchDir dir;
  return dir.path;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
}

// The pieces are views into the input's bytes and must not outlive them. The result is never
// empty: empty input gives one empty piece, and "a" followed by a separator gives "a" and an empty
// piece.
std::vector<std::string_view> split_files(std::string_view input) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = input.find(kFileSeparator);
    if (at == std::string_view::npos) {
      pieces.push_back(input);
      return pieces;
    }
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + kFileSeparator.size());
  }
}

}  // namespace vp_fuzz
