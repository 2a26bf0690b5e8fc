#pragma once
// A child process started from an argument list (no shell), with its standard
// input, output and error on the null device. Owns the process: the destructor
// kills a child that is still running and reaps it, so none is ever left behind.
//
// terminate() may be called from any thread while another thread blocks in wait().

#include <string>
#include <vector>

#include <mutex>

#include "platform/child_processes.h"

namespace kelvaro_pro::audio {

class ChildProcess {
 public:
  // Starts argv[0], looked up in the search path when it holds no slash.
  // Throws std::system_error carrying the operating system's message when the
  // program cannot be started (for instance when it is not found).
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  platform::ProcessId pid() const { return _pid; }

  // Ends the child at once (SIGKILL); nothing once it has been reaped.
  // Errors are ignored.
  void terminate();

  // Blocks until the child has ended and returns its exit code, or minus the
  // signal number when a signal ended it. Later calls return the same value.
  int wait();

  // True until wait() has reaped the child.
  bool running() const;

 private:
  platform::ProcessId _pid = -1;
  mutable std::mutex _mutex;  // guards _reaped/_exit_code against pid reuse in terminate()
  bool _reaped = false;
  int _exit_code = 0;
};

}  // namespace kelvaro_pro::audio
