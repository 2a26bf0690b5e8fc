#pragma once
// An exclusive lock on a lock file (flock), as huggingface_hub's file lock takes it, so that two
// processes (or two threads) never write the same download at once. Released when destroyed.

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/files.h"

namespace asr {

class FileLock {
 public:
  // Waits for the lock, calling `waiting` (may be empty; may throw to give up) every `poll`
  // while another holder keeps it. Throws std::runtime_error when the file cannot be opened.
  FileLock(const std::filesystem::path& path, const std::function<void()>& waiting,
           std::chrono::milliseconds poll = std::chrono::milliseconds(200));
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // True when another holder had the lock first and this one waited for it.
  bool waited() const { return waited_; }

 private:
  platform::FileHandle file_;
  bool waited_ = false;
};

}  // namespace asr
