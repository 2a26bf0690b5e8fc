#pragma once
// This process: its id, its program file, restarting itself, its environment, its terminal, its
// user's home folder and its memory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The id of a process (the system's pid).
using ProcessId = int;

ProcessId current_process_id();

// The absolute path of the running program's file (/proc/self/exe); empty when the system
// cannot tell.
std::filesystem::path executable_path();

// Replaces this process with a fresh start of its own program file, with the arguments `argv`
// (ending with nullptr) and the current environment. Returns only when the restart failed.
void restart_self(char** argv);

// Sets an environment variable of this process, replacing its value. False on failure.
bool set_environment(const std::string& name, const std::string& value);

// True when standard error is a terminal (so progress may redraw its line).
bool standard_error_is_terminal();

// The home folder of the user running this process: HOME (USERPROFILE on Windows), else the
// account's entry in the system's user database; nothing when neither gives one.
std::optional<std::filesystem::path> user_home_directory();

// Blocks of `bytes` and more come straight from the system and go back to it when freed (with
// glibc's allocator; nothing elsewhere). By default glibc raises its threshold to the size of each
// such block freed, after which they stay in the heap and its high-water mark stays resident.
void return_large_blocks_to_system(std::size_t bytes);

// Memory of this process in MiB: resident now, and the most it has had resident (0 when the
// system cannot tell).
struct ResidentMemory {
  double current_mib = 0;
  double peak_mib = 0;
};
ResidentMemory resident_memory();

}  // namespace platform
