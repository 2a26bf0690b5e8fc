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

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t whole_pages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

void* map_scratch(std::size_t size) noexcept {
  const std::size_t length = whole_pages(size);
  // Mapped with a large page's worth to spare, then trimmed so that it starts on a large-page
  // boundary: only aligned 2 MB stretches can be backed by large pages.
  const std::size_t spare = size >= kLargePage ? kLargePage : 0;
  void* p = ::mmap(nullptr, length + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto begin = reinterpret_cast<std::uintptr_t>(p);
  if (spare != 0) {
    const std::uintptr_t aligned = (begin + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > begin) ::munmap(p, aligned - begin);
    const std::uintptr_t tail = aligned + length;
    const std::uintptr_t end = begin + length + spare;
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    begin = aligned;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
#endif
  }
  return reinterpret_cast<void*>(begin);
}

void unmap_scratch(void* data, std::size_t size) noexcept {
  if (data != nullptr) ::munmap(data, whole_pages(size));
}

}  // namespace platform
