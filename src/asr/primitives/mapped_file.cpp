/*
 * Maps a regular file read-only and owns that mapping until it is destroyed or assigned over. The
 * constructor opens the file, checks its kind and size, then maps it, turning each platform error
 * into an exception that names the path. Moves transfer the pointer and size and leave the source
 * empty, so one object at a time unmaps a given range.
 */
#include "asr/primitives/mapped_file.h"

#include <stdexcept>
#include <utility>

#include "asr/primitives/system_error_text.h"
#include "platform/files.h"
#include "platform/memory_map.h"

namespace asr {

namespace {

std::runtime_error file_error(const std::filesystem::path& path, const std::string& what) {
  return std::runtime_error("Não foi possível ler " + path.string() + ": " + what);
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) : path_(path) {
  std::error_code ec;
  const platform::FileHandle file = platform::open_file(path, platform::OpenMode::kRead, ec);
  if (ec) throw file_error(path, system_error_text(ec.value()));
  const platform::FileInfo info = platform::file_info(file, ec);
  if (ec) throw file_error(path, system_error_text(ec.value()));
  if (!info.regular) throw file_error(path, "não é um arquivo regular");
  size_ = static_cast<std::size_t>(info.size);
  // An empty file is not mapped: data_ stays null and size_ 0, and construction still succeeds.
  if (size_ > 0) {
    const void* p = platform::map_read_only(file, size_, ec);
    if (ec) {
      size_ = 0;
      throw file_error(path, system_error_text(ec.value()));
    }
    data_ = static_cast<const std::uint8_t*>(p);
  }
}

MappedFile::~MappedFile() { reset(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)), data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the range and then keep pointing at it.
  if (this != &other) {
    reset();
    path_ = std::move(other.path_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void MappedFile::release_pages() const { platform::release_pages(data_, size_); }

void MappedFile::release_pages(const std::uint8_t* begin, std::size_t bytes) const {
  // The length is compared with what is left after begin, so a huge `bytes` cannot wrap an address
  // sum.
  if (data_ == nullptr || begin < data_ || begin > data_ + size_ ||
      bytes > static_cast<std::size_t>(data_ + size_ - begin))
    return;
  platform::release_pages(begin, bytes);
}

void MappedFile::reset() noexcept {
  platform::unmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace asr
