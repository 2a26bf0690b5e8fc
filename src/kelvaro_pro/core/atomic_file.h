#pragma once
// Atomic replacement of a file: write a private temporary file beside it, then rename.

#include <filesystem>
#include <string_view>

namespace kelvaro_pro::core {

// Writes the bytes to a new temporary file in dest's directory (named temp_prefix + random
// part + temp_suffix, created exclusively with mode 0600), fsyncs it and renames it over
// dest. The directory must exist. On any failure the temporary file is removed, dest is
// untouched and std::filesystem::filesystem_error (or std::bad_alloc) propagates.
// The temporary file stays locked (flock) until it is renamed; before creating its own, a write
// removes the temporary files of the same prefix and suffix in that directory that are the
// user's and that no process holds: those a killed write left behind.
// With replace_existing false the rename never replaces anything: if an entry appeared at
// dest meanwhile, the error's code() is std::errc::file_exists.
void atomic_write_bytes(const std::filesystem::path& dest, std::string_view bytes, std::string_view temp_prefix,
                        std::string_view temp_suffix = ".tmp", bool replace_existing = true);

// As atomic_write_bytes, for UTF-8 text whose "\n" become the platform's line separator
// ("\r\n" on Windows, unchanged elsewhere). No byte-order mark is written.
void atomic_write_text(const std::filesystem::path& dest, std::string_view utf8_text, std::string_view temp_prefix,
                       std::string_view temp_suffix = ".tmp", bool replace_existing = true);

// The platform's line separator.
std::string_view platform_line_separator() noexcept;

}  // namespace kelvaro_pro::core
