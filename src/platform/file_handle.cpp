/*
 * Keeps one owner per descriptor: move assignment closes the old descriptor before taking the
 * other's, and close empties the handle before the system call.
 */
#include "platform/file_handle.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::error_code FileHandle::close() noexcept {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0 || ::close(fd) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace platform
