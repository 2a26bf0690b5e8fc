#pragma once
// Byte-level BPE vocabularies in tiktoken's text format, as openai-whisper ships them: one token a
// line, "<base64 of the token's bytes> <rank>", ranks 0, 1, 2, ... in order.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace asr {

// The bytes of every token, indexed by rank. `source` names the text in errors. Throws
// std::runtime_error naming the source and the line when a line is not "base64 rank", its
// base64 is malformed, or its rank is not the line's position.
std::vector<std::string> parse_tiktoken_ranks(std::string_view text, const std::string& source);

// Reads and parses a .tiktoken file. Throws std::runtime_error naming the file.
std::vector<std::string> read_tiktoken_ranks(const std::filesystem::path& file);

}  // namespace asr
