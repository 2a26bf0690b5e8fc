#pragma once
// The allocator of the runtime's scratch buffers (a pass's activations, products and attention
// blocks: tens of MB per encoder window, given back after it). Blocks of 1 MB or more come
// straight from the system in large pages where it allows them, so that growing them again
// costs a few page faults instead of thousands; smaller ones come from the heap. Every block
// starts zeroed, and growing a vector leaves the new elements as the block has them: the pages
// are first touched by the parallel work that fills them, not by one thread writing zeros.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace asr {

namespace scratch {
inline constexpr std::size_t kDirect = std::size_t{1} << 20;  // bytes from which blocks bypass the heap
void* allocate(std::size_t bytes);                            // zeroed; throws std::bad_alloc
void deallocate(void* p, std::size_t bytes) noexcept;
}  // namespace scratch

template <class T>
struct ScratchAllocator {
  using value_type = T;

  ScratchAllocator() = default;
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(scratch::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { scratch::deallocate(p, n * sizeof(T)); }

  // Default-initialised (left as allocated) when no value is given.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const ScratchAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

}  // namespace asr
