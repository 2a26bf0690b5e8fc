#pragma once

#include "cli_command.h"

namespace vocalune_cli {

// vocalune convert TRANSCRIPT.json [--formats LIST] [--no-timestamps] [--overwrite]
int run_convert_command(int argc, char** argv);

inline constexpr CliCommand kConvertCommand{
    "convert", "write TXT/DOCX/PDF/SRT/VTT/JSON files from a transcript JSON file", run_convert_command};

}  // namespace vocalune_cli
