#pragma once
// Files through descriptors, where std::filesystem and the streams fall short: exclusive
// creation, locks, durable writes, renames that never replace, and the sweep of temporary files
// that a killed writer left behind. Failures come back as std::error_code values (the system's
// error number in std::generic_category()) unless a function says it throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "platform/file_handle.h"

namespace platform {

// How open_file opens a file; every descriptor is closed in child processes.
enum class OpenMode {
  kRead,           // an existing file, read only
  kDirectory,      // an existing directory, only to sync it
  kWriteTruncate,  // written from the start; created (0666 less the umask) when missing
  kAppend,         // written at its end; created (0666 less the umask) when missing
  kCreateNew,      // written; must not exist yet; created readable and writable by its owner only
  kLockFile,       // read and written, for its lock; created (0644 less the umask) when missing
};

// An empty handle and `ec` set when the file cannot be opened.
FileHandle open_file(const std::filesystem::path& path, OpenMode mode, std::error_code& ec);

// What file_info tells about an open file.
struct FileInfo {
  bool regular = false;     // a regular file
  bool directory = false;   // a directory
  std::uint64_t size = 0;   // its length in bytes
  std::uint64_t links = 0;  // how many names it has (0 once every name is removed)
};
FileInfo file_info(const FileHandle& file, std::error_code& ec);

// Reads up to `size` bytes (interruptions retried); 0 at the end of the file or on error.
std::size_t read_some(const FileHandle& file, void* buffer, std::size_t size, std::error_code& ec);
// Writes all `size` bytes (interruptions retried); a write that makes no progress is an I/O error.
std::error_code write_all(const FileHandle& file, const void* data, std::size_t size);
// True for the errors of a full disk or an exhausted quota.
bool is_disk_full(const std::error_code& ec);
// Flushes the file's data to the disk.
std::error_code sync_file(const FileHandle& file);
// Makes the latest renames in `dir` durable; a directory that cannot be synced is no error.
void sync_directory(const std::filesystem::path& dir) noexcept;
// Sets the file's access to its owner's reading and writing only, whatever the umask left.
std::error_code restrict_to_owner(const FileHandle& file);
// A second descriptor of the same open file (it shares its lock); empty on failure.
FileHandle duplicate(const FileHandle& file);

// Exclusive advisory locks on a whole file, held by the open file (released when its last
// descriptor closes, however the process ends).
enum class LockAttempt {
  kTaken,   // the lock is ours
  kBusy,    // another holder has it (or the attempt was interrupted): try again later
  kFailed,  // the file cannot be locked
};
LockAttempt try_lock_exclusive(const FileHandle& file);
// Waits for the lock; on a file system without locks the file stays unlocked.
void lock_exclusive(const FileHandle& file);
void unlock(const FileHandle& file);

// Moves `from` to `to` only if nothing is at `to` (std::errc::file_exists otherwise), atomically
// where the file system allows it: a no-replace rename, else a hard link and the removal of the
// old name, else (e.g. FAT) a test for `to` followed by a plain rename.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a new empty file named prefix + six random characters + suffix in `dir`, readable and
// writable by its owner only, and returns its path. Throws std::system_error (naming the
// pattern) when it cannot be created.
std::filesystem::path create_temporary_file(const std::filesystem::path& dir, std::string_view prefix,
                                            std::string_view suffix);

// Removes, among the entries of `dir` whose names `is_candidate` accepts, each regular file that
// belongs to this user and whose lock nobody holds (a writer that holds the lock of its
// temporary file until the file is renamed leaves an unlocked one only when it was killed).
// Symbolic links, other users' files and locked files stay; every failure is ignored.
void remove_abandoned_files(const std::filesystem::path& dir,
                            const std::function<bool(std::string_view)>& is_candidate);

}  // namespace platform
