#pragma once
// Failures of the operating system and of FFmpeg in the program's language (Portuguese), for
// the messages of the runtime that a user reads.

#include <string>

namespace asr {

// A short description of an errno value ("permissão negada"); others read "erro do sistema <n>".
std::string system_error_text(int errnum);

// A short description of an FFmpeg error code (AVERROR(errno) values and FFmpeg's own).
std::string media_error_text(int averror);

}  // namespace asr
