#include "kelvaro_pro/core/atomic_file.h"

#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files.h"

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

[[noreturn]] void throw_error(const char* what, const fs::path& p, std::error_code ec) {
  throw fs::filesystem_error(what, p, ec);
}

[[noreturn]] void throw_error(const char* what, const fs::path& p1, const fs::path& p2, std::error_code ec) {
  throw fs::filesystem_error(what, p1, p2, ec);
}

// Owns the temporary file until it has been renamed into place: closes the descriptor and
// removes the file on every early exit. Removal failures are ignored.
class TempFileGuard {
 public:
  TempFileGuard(fs::path path, platform::FileHandle file, platform::FileHandle lock)
      : path_(std::move(path)), file_(std::move(file)), lock_(std::move(lock)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    file_.close();
    if (!committed_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
    lock_.close();  // the lock is held until the name is gone
  }
  const platform::FileHandle& file() const { return file_; }
  const fs::path& path() const { return path_; }
  // Closes the descriptor, reporting a failed close (a late write error on some file systems).
  void close(const fs::path& dest) {
    const std::error_code ec = file_.close();
    if (ec && ec != std::errc::interrupted) throw_error("cannot write", dest, ec);
  }
  void commit() { committed_ = true; }

 private:
  fs::path path_;
  platform::FileHandle file_;
  platform::FileHandle lock_;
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
  platform::remove_abandoned_files(dir, [&](std::string_view name) { return is_temporary_name(name, prefix, suffix); });
}

// Creates the temporary file and takes its lock (on a second descriptor, `lock`, kept until
// the file has been renamed). A file that a sweep of another writer removed between its
// creation and the lock is given up for a new name.
platform::FileHandle create_exclusive(const fs::path& dest, const fs::path& dir, std::string_view prefix,
                                      std::string_view suffix, fs::path& out_path, platform::FileHandle& lock) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = dir / (std::string(prefix) + random_part() + std::string(suffix));
    std::error_code ec;
    platform::FileHandle file = platform::open_file(candidate, platform::OpenMode::kCreateNew, ec);
    if (file.valid()) {
      // Where the file system has no locks, the file is written unlocked: no sweep can take
      // its lock either, so none removes it.
      platform::FileHandle held = platform::duplicate(file);
      if (held.valid()) platform::lock_exclusive(held);
      const platform::FileInfo info = platform::file_info(file, ec);
      if (ec || info.links > 0) {
        out_path = std::move(candidate);
        lock = std::move(held);
        return file;
      }
      continue;  // removed as a leftover before it was locked
    }
    if (ec != std::errc::file_exists && ec != std::errc::interrupted) throw_error("cannot create", dest, ec);
  }
  throw_error("cannot create", dest, std::make_error_code(std::errc::file_exists));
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
  platform::FileHandle lock;
  platform::FileHandle file = create_exclusive(dest, dir, temp_prefix, temp_suffix, tmp_path, lock);
  TempFileGuard tmp(tmp_path, std::move(file), std::move(lock));
  platform::restrict_to_owner(tmp.file());  // owner only, whatever the umask left

  // The errors name the destination, the file the user asked for: the temporary one is gone
  // by the time they are read.
  if (const auto ec = platform::write_all(tmp.file(), bytes.data(), bytes.size()))
    throw_error("cannot write", dest, ec);
  if (const auto ec = platform::sync_file(tmp.file())) throw_error("cannot write", dest, ec);
  tmp.close(dest);

  if (replace_existing) {
    std::error_code ec;
    fs::rename(tmp.path(), dest, ec);
    if (ec) throw_error("cannot rename temporary file", tmp.path(), dest, ec);
  } else if (const auto ec = platform::rename_no_replace(tmp.path(), dest)) {
    throw_error("cannot rename temporary file", tmp.path(), dest, ec);
  }
  tmp.commit();

  // Make the rename itself durable; a directory that cannot be synced is not an error.
  platform::sync_directory(dir);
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
