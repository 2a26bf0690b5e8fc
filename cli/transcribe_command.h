#pragma once

#include "cli_command.h"

namespace vocalune_cli {

// vocalune transcribe PATH... [--engine E] [--model M] [--device D] [--compute C]
//                    [--language L] [--formats f1,f2] [--no-timestamps] [--json]
int run_transcribe_command(int argc, char** argv);

inline constexpr CliCommand kTranscribeCommand{
    "transcribe", "transcribe media files and folders, writing the transcripts beside them", run_transcribe_command};

}  // namespace vocalune_cli
