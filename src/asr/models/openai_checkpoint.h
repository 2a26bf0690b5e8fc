#pragma once
// An OpenAI Whisper checkpoint (.pt: {"dims": {...}, "model_state_dict": {...}}) presented under
// the variable names the runtime's layers read: the query/key/value projections are joined into
// one product (the key projection has no bias: zeros stand in), the cross-attention keys and
// values likewise, and the sizes come from "dims".

#include <filesystem>
#include <memory>

#include "asr/models/whisper_model.h"
#include "asr/primitives/model_file.h"

namespace asr {

struct OpenAiCheckpointWeights {
  WhisperDims dims;
  std::unique_ptr<ModelFile> file;
};

// Throws std::runtime_error naming the file for an unreadable, hostile or inconsistent
// checkpoint (a missing tensor, a shape that disagrees with "dims", unknown sizes).
OpenAiCheckpointWeights read_openai_checkpoint(const std::filesystem::path& path);

// Only the sizes ("dims"), without converting the weights.
WhisperDims read_openai_checkpoint_dims(const std::filesystem::path& path);

}  // namespace asr
