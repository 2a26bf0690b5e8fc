// Anonymous scratch maps: zeroed, writable to their last byte, aligned for large pages when
// large, and given back whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/memory_map.h"
#include "platform/own_process.h"

namespace {

TEST(PlatformMemory, ScratchMapsAreZeroedWritableAndGivenBack) {
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  for (const std::size_t size : {std::size_t{1}, std::size_t{4097}, kLarge - 1, 3 * kLarge + 12345}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(platform::map_scratch(size));
    ASSERT_NE(p, nullptr);
    if (size >= kLarge) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kLarge, 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    std::memset(p, 0xab, size);
    EXPECT_EQ(p[size - 1], 0xab);
    platform::unmap_scratch(p, size);
  }
  // Mapping and giving back 64 MB a hundred times leaves nothing resident behind.
  const double before = platform::resident_memory().current_mib;
  for (int i = 0; i < 100; ++i) {
    const std::size_t size = std::size_t{64} << 20;
    auto* p = static_cast<unsigned char*>(platform::map_scratch(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, size);
    platform::unmap_scratch(p, size);
  }
  EXPECT_LT(platform::resident_memory().current_mib - before, 16.0);
}

}  // namespace
