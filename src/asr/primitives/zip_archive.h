#pragma once
// Read-only view of the entries of a zip archive in memory (a PyTorch checkpoint is one): the
// central directory is read once, every entry is checked to lie inside the archive, and stored
// (uncompressed) entries are handed out as views into the bytes. Zip64 sizes and offsets are
// understood. Compressed entries are listed but cannot be read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace asr {

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0: stored
  std::uint64_t size = 0;    // uncompressed size
  std::uint64_t compressed_size = 0;
  std::uint64_t data_offset = 0;  // first byte of the entry's data in the archive
};

class ZipArchive {
 public:
  // `bytes` must outlive the archive. Throws std::runtime_error with `what` (the file name) in
  // the message when the archive is truncated, inconsistent or not a zip archive.
  ZipArchive(const std::uint8_t* bytes, std::size_t size, std::string what);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  const ZipEntry* find(std::string_view name) const;

  // The stored bytes of an entry. Throws for compressed entries.
  std::string_view data(const ZipEntry& entry) const;

 private:
  [[noreturn]] void fail(const std::string& why) const;

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::string what_;
  std::vector<ZipEntry> entries_;
};

}  // namespace asr
