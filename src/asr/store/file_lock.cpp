/*
 * Takes an exclusive lock by trying without blocking and sleeping between tries, so that the
 * waiting callback gets its chance to report or give up. The destructor unlocks only a file that
 * was opened.
 */
#include "asr/store/file_lock.h"

#include <stdexcept>
#include <thread>

namespace asr {

FileLock::FileLock(const std::filesystem::path& path, const std::function<void()>& waiting,
                   std::chrono::milliseconds poll) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  file_ = platform::open_file(path, platform::OpenMode::kLockFile, ec);
  if (!file_.valid()) throw std::runtime_error("Não foi possível criar o arquivo de trava " + path.string());
  for (;;) {
    const platform::LockAttempt attempt = platform::try_lock_exclusive(file_);
    if (attempt == platform::LockAttempt::kTaken) break;
    if (attempt == platform::LockAttempt::kFailed) throw std::runtime_error("Não foi possível travar " + path.string());
    // Reached only while another holder has the lock, so waited() stays false when the first try
    // takes it.
    waited_ = true;
    if (waiting) waiting();  // a throw gives up; the member closes the file
    std::this_thread::sleep_for(poll);
  }
}

FileLock::~FileLock() {
  if (file_.valid()) platform::unlock(file_);
}

}  // namespace asr
