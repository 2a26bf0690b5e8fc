#pragma once
// A read-only memory mapping of a whole file (closed and unmapped on destruction).

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace asr {

class MappedFile {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened or mapped.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

  // Tells the kernel the pages are no longer needed (they stay readable).
  void release_pages() const;
  // The same for the whole pages inside [begin, begin + bytes) (nothing for a range that is not
  // inside the mapping).
  void release_pages(const std::uint8_t* begin, std::size_t bytes) const;

 private:
  void reset() noexcept;

  std::filesystem::path path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace asr
