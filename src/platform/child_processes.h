#pragma once
// Child processes started from an argument list (no shell) with their standard input, output
// and error on the null device. The functions here own nothing: the caller keeps the id and
// must reap the child once (reap_process), after which the id may belong to another process.

#include <string>
#include <vector>

#include "platform/own_process.h"

namespace platform {

// Starts argv[0], looked up in the search path when it holds no slash, with this process's
// environment, an empty signal mask, default signal dispositions and no other inherited
// descriptor. Throws std::system_error carrying the system's message (std::generic_category())
// when the program cannot be started, for instance when it is not found.
ProcessId start_quiet_process(const std::vector<std::string>& argv);

// Ends the child at once (SIGKILL); errors are ignored. Only for a child not reaped yet.
void kill_process(ProcessId child);

// Blocks until the child has ended, without reaping it (so its id stays reserved meanwhile).
void wait_for_end(ProcessId child);

// Reaps the ended (or ending) child: its exit code, or minus the signal number when a signal
// ended it, or -1 when the outcome is unknown (it was reaped elsewhere).
int reap_process(ProcessId child);

// Whether any process of this machine has the id (ended but unreaped ones included, and those
// this process may not signal). Ids below 1 belong to no process.
bool process_exists(ProcessId id);

}  // namespace platform
