/*
 * Starts children with posix_spawnp and follows them by process id alone. The caller starts a
 * child, may kill it or wait for its end, and then reaps it once. Waiting leaves the ended child
 * as a zombie, which keeps its id from being reused until reap_process collects the status.
 */
#include "platform/child_processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

extern char** environ;

namespace platform {

namespace {

// Frees the spawn descriptors on every path out of start_quiet_process.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ProcessId start_quiet_process(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "argv");

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child inherits none of our other descriptors (audio device, sockets, files).
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
  // Start with an empty signal mask and default dispositions, whatever this thread has.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A signal ignored in this process would stay ignored in the child, because exec resets handlers
  // but keeps ignored signals.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  // Without these two flags the mask and the signal set stored above would have no effect.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The null pointer marks the end of the list; the strings themselves still belong to argv, which
  // outlives the call.
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), argv[0]);
  return static_cast<ProcessId>(pid);
}

void kill_process(ProcessId child) { ::kill(static_cast<pid_t>(child), SIGKILL); }

void wait_for_end(ProcessId child) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  } while (rc == -1 && errno == EINTR);
}

int reap_process(ProcessId child) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(static_cast<pid_t>(child), &status, 0);
  } while (got == -1 && errno == EINTR);
  if (got != static_cast<pid_t>(child)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child that exits with 3 gives 3; one ended by SIGKILL gives -9.
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

bool process_exists(ProcessId id) {
  // To kill, zero and negative ids mean process groups, not a single process.
  if (id <= 0) return false;
  // Signal 0 delivers nothing and only checks the id; EPERM still proves that the process exists.
  return ::kill(id, 0) == 0 || errno != ESRCH;
}

}  // namespace platform
