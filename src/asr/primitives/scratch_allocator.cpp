#include "asr/primitives/scratch_allocator.h"

#include <cstdlib>

#include "platform/memory_map.h"

namespace asr::scratch {

void* allocate(std::size_t bytes) {
  void* p = bytes >= kDirect ? platform::map_scratch(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void deallocate(void* p, std::size_t bytes) noexcept {
  if (bytes >= kDirect)
    platform::unmap_scratch(p, bytes);
  else
    std::free(p);
}

}  // namespace asr::scratch
