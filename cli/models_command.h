#pragma once

#include "cli_command.h"

namespace vocalune_cli {

// vocalune models [--engine E]
// vocalune models download NAME [--engine E]
// vocalune models remove NAME [--engine E]
int run_models_command(int argc, char** argv);

inline constexpr CliCommand kModelsCommand{"models", "list the model sizes of each engine, download or remove one",
                                           run_models_command};

}  // namespace vocalune_cli
