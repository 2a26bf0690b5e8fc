/*
 * Wraps Linux and POSIX calls about the running process itself: /proc/self supplies its program
 * file and memory figures, and the C library handles its environment, account, terminal and
 * allocator.
 */
#include "platform/own_process.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__GLIBC__)  // (defined by the headers above)
#include <malloc.h>
#endif

namespace platform {

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// A successful execv keeps the process id but runs no destructors or atexit handlers, so buffered
// output must be flushed beforehand.
void restart_self(char** argv) { ::execv("/proc/self/exe", argv); }

bool set_environment(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

std::optional<std::filesystem::path> user_home_directory() {
  if (const char* p = std::getenv("HOME"); p && *p) return std::filesystem::path(p);
  // getpwuid returns static storage that a later call may overwrite, so the folder is copied into
  // a path at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

void return_large_blocks_to_system(std::size_t bytes) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

ResidentMemory resident_memory() {
  ResidentMemory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives kB: strtod skips the blanks after the six-character label and stops at the
    // unit, so 2048 kB becomes 2.0.
    if (line.rfind("VmRSS:", 0) == 0) m.current_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) m.peak_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return m;
}

}  // namespace platform
