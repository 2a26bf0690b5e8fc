#include "platform/memory_map.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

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
  if (data == nullptr) return;
  // Only the whole pages inside the range: a page shared with bytes outside it stays.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto first = (begin + page - 1) / page * page;
  const auto last = (begin + size) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace platform
