#pragma once
// The official OpenAI Whisper checkpoints (.pt): the sizes openai-whisper downloads by name, the
// file name it stores each one under (the last part of the address) and the SHA-256 the address
// carries (the folder before the file name), which a finished download must match.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asr {

struct OpenAiCheckpoint {
  std::string_view size;       // size name as the user types it: "base", "large-v3-turbo", "turbo"
  std::string_view file_name;  // how openai-whisper stores it in its cache: "large-v3-turbo.pt"
  std::string_view url;        // where openai-whisper downloads it from
  std::string_view sha256;     // 64 lower-case hex digits, taken from the address
};

// Every official size in openai-whisper's own order ("large" and "turbo" are aliases and share
// the file of "large-v3" and "large-v3-turbo").
const std::vector<OpenAiCheckpoint>& openai_checkpoints();

// The entry for a size name; nullopt for names openai-whisper does not know.
std::optional<OpenAiCheckpoint> openai_checkpoint(std::string_view size);

}  // namespace asr
