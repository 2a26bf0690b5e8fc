#include "asr/primitives/scratch_allocator.h"

#include <cstdlib>

#include "platform/memory_map.h"

namespace asr::scratch {

namespace {
// Under AddressSanitizer every block comes from the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFromSystem = false;
#else
constexpr bool kFromSystem = true;
#endif
bool direct(std::size_t bytes) { return kFromSystem && bytes >= kDirect; }
}  // namespace

void* allocate(std::size_t bytes) {
  void* p = direct(bytes) ? platform::map_scratch(bytes) : std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void deallocate(void* p, std::size_t bytes) noexcept {
  if (direct(bytes))
    platform::unmap_scratch(p, bytes);
  else
    std::free(p);
}

}  // namespace asr::scratch
