// vocalune: command-line companion of Vocalune Pro. Each command lives in its own file;
// adding one means including its header and adding it to kCommands.
#include <cstdio>
#include <string_view>

#include "asr/device/openmp_wait_policy.h"
#include "cli_command.h"
#include "convert_command.h"
#include "models_command.h"
#include "transcribe_command.h"

namespace {

using vocalune_cli::CliCommand;

constexpr CliCommand kCommands[] = {
    vocalune_cli::kConvertCommand,
    vocalune_cli::kModelsCommand,
    vocalune_cli::kTranscribeCommand,
};

void print_help(std::FILE* out) {
  std::fputs("usage: vocalune <command> [arguments]\n\ncommands:\n", out);
  for (const auto& c : kCommands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fputs("\n\"vocalune <command> --help\" describes a command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  asr::restart_with_short_openmp_spin(argv);
  if (argc < 2) {
    print_help(stderr);
    return vocalune_cli::kExitUsage;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_help(stdout);
    return vocalune_cli::kExitOk;
  }
  for (const auto& c : kCommands) {
    if (name == c.name) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "vocalune: unknown command '%s'\n\n", argv[1]);
  print_help(stderr);
  return vocalune_cli::kExitUsage;
}
