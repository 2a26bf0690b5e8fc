/*
 * Wraps the system's descriptor calls and turns errno into error codes. open_file yields an owning
 * handle, which the reading, writing, syncing and locking functions only borrow. The sweep of
 * abandoned files depends on the same flock locks that the locking functions take: a matching file
 * whose lock it can get counts as left behind.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failed system call, since a later call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileHandle open_file(const fs::path& path, OpenMode mode, std::error_code& ec) {
  int flags = O_CLOEXEC;
  mode_t permissions = 0;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kDirectory: flags |= O_RDONLY | O_DIRECTORY; break;
    case OpenMode::kWriteTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      permissions = 0666;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      permissions = 0666;
      break;
    case OpenMode::kCreateNew:
      // With O_CREAT, O_EXCL fails on an existing name even when that is a dangling symbolic link.
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      permissions = 0600;
      break;
    case OpenMode::kLockFile:
      flags |= O_RDWR | O_CREAT;
      permissions = 0644;
      break;
  }
  const int fd = ::open(path.c_str(), flags, permissions);
  ec = fd < 0 ? last_error() : std::error_code();
  return FileHandle(fd);
}

FileInfo file_info(const FileHandle& file, std::error_code& ec) {
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) {
    ec = last_error();
    return {};
  }
  ec.clear();
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

std::size_t read_some(const FileHandle& file, void* buffer, std::size_t size, std::error_code& ec) {
  for (;;) {
    const ssize_t n = ::read(file.native(), buffer, size);
    if (n >= 0) {
      ec.clear();
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      ec = last_error();
      return 0;
    }
  }
}

std::error_code write_all(const FileHandle& file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(file.native(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    // A write may take only part of the data: if 4 of 10 bytes were written, the next round starts
    // at offset 4 with 6 left.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

bool is_disk_full(const std::error_code& ec) {
  // The category is compared first because the same number can mean something else in another
  // category.
  return ec.category() == std::generic_category() && (ec.value() == ENOSPC || ec.value() == EDQUOT);
}

std::error_code sync_file(const FileHandle& file) {
  return ::fsync(file.native()) == 0 ? std::error_code() : last_error();
}

void sync_directory(const fs::path& dir) noexcept {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::error_code restrict_to_owner(const FileHandle& file) {
  return ::fchmod(file.native(), 0600) == 0 ? std::error_code() : last_error();
}

// Both descriptors share one file offset and one flock lock, so unlocking through either releases
// it for both.
FileHandle duplicate(const FileHandle& file) { return FileHandle(::fcntl(file.native(), F_DUPFD_CLOEXEC, 0)); }

LockAttempt try_lock_exclusive(const FileHandle& file) {
  if (::flock(file.native(), LOCK_EX | LOCK_NB) == 0) return LockAttempt::kTaken;
  return errno == EWOULDBLOCK || errno == EINTR ? LockAttempt::kBusy : LockAttempt::kFailed;
}

void lock_exclusive(const FileHandle& file) {
  while (::flock(file.native(), LOCK_EX) != 0 && errno == EINTR) {}
}

void unlock(const FileHandle& file) { ::flock(file.native(), LOCK_UN); }

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These errors are taken to mean that the no-replace rename is unsupported here; other errors,
  // EEXIST included, are the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
  // No RENAME_NOREPLACE here: a hard link fails on an existing name just as atomically.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  // Only an existing target ends the attempt here; other link failures fall through to the last
  // method.
  if (errno == EEXIST) return last_error();
  // Neither is supported (e.g. FAT): test, then rename.
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at the target also counts as
  // existing.
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found && !ec)
    return std::make_error_code(std::errc::file_exists);
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
}

fs::path create_temporary_file(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  std::string name = (dir / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  // mkostemps writes the chosen characters into `name` itself, and the suffix length tells it
  // where the pattern ends: with ".tmp" it skips the last 4 characters and replaces the six before
  // them.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), name);
  ::close(fd);
  return fs::path(name);
}

void remove_abandoned_files(const fs::path& dir, const std::function<bool(std::string_view)>& is_candidate) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dir_fd = ::dirfd(d);
  while (const dirent* entry = ::readdir(d)) {
    if (!is_candidate(entry->d_name)) continue;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO without a
    // writer from blocking the sweep.
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // `held` describes the opened file, `named` whatever bears the name once the lock is taken. A
    // writer may rename its file between the open and the lock, and another file may then appear
    // under the old name; differing device or inode numbers reveal this, and the entry stays.
    struct stat held = {};
    struct stat named = {};
    // The same file must still carry the name when it is removed.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace platform
