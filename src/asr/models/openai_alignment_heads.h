#pragma once
// The cross-attention heads of OpenAI's official checkpoints that follow the words in time,
// per size, as openai-whisper lists them (its own table, kept there as compressed bit masks).

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "asr/models/whisper_model.h"

namespace asr {

// (decoder layer, head) pairs of an official size ("tiny.en", "base", "large-v3", "turbo", ...);
// empty for a name the table does not know.
std::vector<std::pair<int, int>> openai_alignment_heads(std::string_view size);

// The heads of a checkpoint file: those of the size its file name names ("base.pt",
// "large-v3-turbo.pt"), else of the only official size with its dimensions; empty when neither
// tells (the runtimes then take the second half of the layers).
std::vector<std::pair<int, int>> openai_alignment_heads_for(const std::filesystem::path& checkpoint,
                                                            const WhisperDims& dims);

}  // namespace asr
