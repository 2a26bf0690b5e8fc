#include "platform/memory_map.h"

#include <sys/mman.h>

#include <cerrno>

namespace platform {

const void* map_read_only(const FileHandle& file, std::size_t size, std::error_code& ec) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.native(), 0);
  if (p == MAP_FAILED) {
    ec = {errno, std::generic_category()};
    return nullptr;
  }
  ec.clear();
  return p;
}

void unmap(const void* data, std::size_t size) noexcept {
  if (data != nullptr) ::munmap(const_cast<void*>(data), size);
}

void release_pages(const void* data, std::size_t size) noexcept {
  if (data != nullptr) ::madvise(const_cast<void*>(data), size, MADV_DONTNEED);
}

}  // namespace platform
