#pragma once
// One subcommand of the vocalune command-line tool.

namespace vocalune_cli {

struct CliCommand {
  const char* name;
  const char* summary;  // one line for "vocalune --help"
  // argv[0] is the command's name; returns the process exit code.
  int (*run)(int argc, char** argv);
};

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;        // the work failed; the message is on standard error
inline constexpr int kExitUsage = 2;          // the command line was wrong
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl+C (SIGINT), as the shells report it

}  // namespace vocalune_cli
