#pragma once
// An owned file descriptor: closed when destroyed (errors ignored there), movable, not
// copyable. Empty when the open failed.

#include <system_error>

namespace platform {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return fd_ >= 0; }
  // The system's descriptor, for the functions of this folder only.
  int native() const { return fd_; }

  // Closes now and reports a failed close (some file systems report a late write error
  // here). The handle is empty afterwards either way.
  std::error_code close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace platform
