#pragma once
// Random bytes from the operating system's generator.

#include <cstddef>

namespace platform {

// Fills `size` bytes at `data`; false when the system's generator cannot give them all (the
// caller then uses another source).
bool fill_system_random(void* data, std::size_t size);

}  // namespace platform
