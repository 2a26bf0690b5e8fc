#include "kelvaro_pro/audio/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace kelvaro_pro::audio {
namespace {

// Frees the spawn descriptors on every path out of the constructor.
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

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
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
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const int rc = posix_spawnp(&_pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    if (rc != 0) {
        _pid = -1;
        throw std::system_error(rc, std::generic_category(), argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    terminate();
    wait();
}

void ChildProcess::terminate() {
    std::lock_guard lock(_mutex);
    // While the child is not reaped its pid cannot be reused, so this never hits a stranger.
    if (!_reaped && _pid > 0) ::kill(_pid, SIGKILL);
}

int ChildProcess::wait() {
    {
        std::lock_guard lock(_mutex);
        if (_reaped || _pid <= 0) return _exit_code;
    }
    // Wait for the end without reaping, so that terminate() stays safe meanwhile.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOWAIT);
    } while (rc == -1 && errno == EINTR);

    std::lock_guard lock(_mutex);
    if (_reaped) return _exit_code;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(_pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    _reaped = true;
    if (got == _pid) {
        if (WIFEXITED(status)) _exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) _exit_code = -WTERMSIG(status);
        else _exit_code = -1;
    } else {
        _exit_code = -1;  // reaped elsewhere: the outcome is unknown
    }
    return _exit_code;
}

bool ChildProcess::running() const {
    std::lock_guard lock(_mutex);
    return !_reaped && _pid > 0;
}

}  // namespace kelvaro_pro::audio
