#include "kelvaro_pro/audio/child_process.h"

namespace kelvaro_pro::audio {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : _pid(platform::start_quiet_process(argv)) {}

ChildProcess::~ChildProcess() {
  terminate();
  wait();
}

void ChildProcess::terminate() {
  std::lock_guard lock(_mutex);
  // While the child is not reaped its pid cannot be reused, so this never hits a stranger.
  if (!_reaped && _pid > 0) platform::kill_process(_pid);
}

int ChildProcess::wait() {
  {
    std::lock_guard lock(_mutex);
    if (_reaped || _pid <= 0) return _exit_code;
  }
  // Wait for the end without reaping, so that terminate() stays safe meanwhile.
  platform::wait_for_end(_pid);

  std::lock_guard lock(_mutex);
  if (_reaped) return _exit_code;
  _exit_code = platform::reap_process(_pid);  // -1 when reaped elsewhere: the outcome is unknown
  _reaped = true;
  return _exit_code;
}

bool ChildProcess::running() const {
  std::lock_guard lock(_mutex);
  return !_reaped && _pid > 0;
}

}  // namespace kelvaro_pro::audio
