/*
 * Calls getrandom until the whole buffer is filled, and reports failure on systems other than
 * Linux.
 */
#include "platform/system_random.h"

#if defined(__linux__)
#include <sys/random.h>

#include <cerrno>
#endif

namespace platform {

bool fill_system_random(void* data, std::size_t size) {
#if defined(__linux__)
  auto* p = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(p + done, size - done, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave any bytes, so it is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
#else
  return false;
#endif
}

}  // namespace platform
