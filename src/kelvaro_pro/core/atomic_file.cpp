#include "kelvaro_pro/core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace kelvaro_pro::core {

namespace fs = std::filesystem;

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
constexpr std::size_t kRandomLength = 8;

std::string random_part() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string s(kRandomLength, ' ');
  for (char& c : s) c = kAlphabet[pick(gen)];
  return s;
}

[[noreturn]] void throw_errno(const char* what, const fs::path& p, int err) {
  throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

[[noreturn]] void throw_errno(const char* what, const fs::path& p1, const fs::path& p2, int err) {
  throw fs::filesystem_error(what, p1, p2, std::error_code(err, std::generic_category()));
}

// Owns the temporary file until it has been renamed into place: closes the descriptor and
// removes the file on every early exit. Removal failures are ignored.
class TempFileGuard {
 public:
  TempFileGuard(fs::path path, int fd, int lock_fd) : path_(std::move(path)), fd_(fd), lock_fd_(lock_fd) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);  // the lock is held until the name is gone
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  // Closes the descriptor, reporting a failed close (a late write error on some file systems).
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw_errno("cannot close temporary file", path_, errno);
  }
  void commit() { committed_ = true; }

 private:
  fs::path path_;
  int fd_;
  int lock_fd_;
  bool committed_ = false;
};

// True when `name` is prefix + a random part as random_part() makes them + suffix.
bool is_temporary_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + kRandomLength + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  const std::string_view middle = name.substr(prefix.size(), kRandomLength);
  return middle.find_first_not_of(std::string_view(kAlphabet, sizeof kAlphabet - 1)) == std::string_view::npos;
}

// A write that was killed (power loss, SIGKILL) leaves its temporary file behind. Every writer
// holds an exclusive lock on its temporary file until the file has been renamed, and the
// system drops the lock when the process ends, however it ends: a temporary file of this kind
// that is ours and that nobody holds is a leftover, and is removed. Anything else is left
// alone, and every failure here is ignored.
void remove_leftover_temporaries(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dir_fd = ::dirfd(d);
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_name(name, prefix, suffix)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

// Creates the temporary file and takes its lock (on a second descriptor, `lock_fd`, kept
// until the file has been renamed). A file that a sweep of another writer removed between its
// creation and the lock is given up for a new name.
int create_exclusive(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                     fs::path& out_path, int& lock_fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = dir / (std::string(prefix) + random_part() + std::string(suffix));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Where the file system has no locks, the file is written unlocked: no sweep can take
      // its lock either, so none removes it.
      const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (held >= 0) {
        while (::flock(held, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_nlink > 0) {
        out_path = std::move(candidate);
        lock_fd = held;
        return fd;
      }
      if (held >= 0) ::close(held);
      ::close(fd);
      continue;  // removed as a leftover before it was locked
    }
    if (errno != EEXIST && errno != EINTR) throw_errno("cannot create temporary file", candidate, errno);
  }
  throw_errno("cannot create temporary file", dir, EEXIST);
}

// Moves the finished temporary file to dest only if nothing is there, atomically where the
// file system allows it.
void place_without_replacing(TempFileGuard& tmp, const fs::path& dest) {
  if (::renameat2(AT_FDCWD, tmp.path().c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) {
    tmp.commit();
    return;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    throw_errno("cannot rename temporary file", tmp.path(), dest, errno);
  }
  // No RENAME_NOREPLACE here: a hard link fails on an existing name just as atomically.
  if (::link(tmp.path().c_str(), dest.c_str()) == 0) {
    return;  // the guard removes the temporary name
  }
  if (errno == EEXIST) throw_errno("cannot rename temporary file", tmp.path(), dest, EEXIST);
  // Neither is supported (e.g. FAT): test, then rename.
  std::error_code ec;
  if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found && !ec) {
    throw_errno("cannot rename temporary file", tmp.path(), dest, EEXIST);
  }
  if (::rename(tmp.path().c_str(), dest.c_str()) != 0) {
    throw_errno("cannot rename temporary file", tmp.path(), dest, errno);
  }
  tmp.commit();
}

}  // namespace

std::string_view platform_line_separator() noexcept {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

void atomic_write_bytes(const fs::path& dest, std::string_view bytes, std::string_view temp_prefix,
                        std::string_view temp_suffix, bool replace_existing) {
  fs::path dir = dest.parent_path();
  if (dir.empty()) dir = ".";

  remove_leftover_temporaries(dir, temp_prefix, temp_suffix);
  fs::path tmp_path;
  int lock_fd = -1;
  const int fd = create_exclusive(dir, temp_prefix, temp_suffix, tmp_path, lock_fd);
  TempFileGuard tmp(tmp_path, fd, lock_fd);
  ::fchmod(fd, 0600);  // owner only, whatever the umask left

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot write temporary file", tmp.path(), errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) throw_errno("cannot flush temporary file", tmp.path(), errno);
  tmp.close();

  if (replace_existing) {
    if (::rename(tmp.path().c_str(), dest.c_str()) != 0) {
      throw_errno("cannot rename temporary file", tmp.path(), dest, errno);
    }
    tmp.commit();
  } else {
    place_without_replacing(tmp, dest);
  }

  // Make the rename itself durable; a directory that cannot be synced is not an error.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void atomic_write_text(const fs::path& dest, std::string_view utf8_text, std::string_view temp_prefix,
                       std::string_view temp_suffix, bool replace_existing) {
  const std::string_view sep = platform_line_separator();
  if (sep == "\n") {
    atomic_write_bytes(dest, utf8_text, temp_prefix, temp_suffix, replace_existing);
    return;
  }
  std::string converted;
  converted.reserve(utf8_text.size() + utf8_text.size() / 16);
  for (char c : utf8_text) {
    if (c == '\n') {
      converted += sep;
    } else {
      converted.push_back(c);
    }
  }
  atomic_write_bytes(dest, converted, temp_prefix, temp_suffix, replace_existing);
}

}  // namespace kelvaro_pro::core
