#pragma once
// Read-only, private memory maps of whole files, and anonymous maps for large scratch buffers.

#include <cstddef>
#include <system_error>

#include "platform/file_handle.h"

namespace platform {

// Maps the first `size` bytes (size > 0) of the open file; nullptr and `ec` set on failure.
// The map stays valid after the file is closed.
const void* map_read_only(const FileHandle& file, std::size_t size, std::error_code& ec);
// Undoes map_read_only; nothing for nullptr.
void unmap(const void* data, std::size_t size) noexcept;
// Lets the system drop the pages wholly inside [data, data + size) of a map from memory now;
// they are read again from the file when next touched.
void release_pages(const void* data, std::size_t size) noexcept;

// Zeroed, private read-write memory of `size` bytes (size > 0) that the system may back with
// large pages (2 MB on x86-64: one page fault where there would be 512); nullptr when the
// system refuses. Release it with unmap_scratch and the same size.
void* map_scratch(std::size_t size) noexcept;
void unmap_scratch(void* data, std::size_t size) noexcept;

}  // namespace platform
