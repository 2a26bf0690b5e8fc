#pragma once
// A Hugging Face transformers Whisper folder (config.json, generation_config.json, weights in
// model.safetensors or in shards listed by model.safetensors.index.json) presented under the
// variable names the runtime's layers read. Nothing is copied: every variable is a view into the
// mapped safetensors files, the query/key/value projections joined into one product as pieces
// (the key projection has no bias: zeros stand in), so float16 and bfloat16 weights are
// converted only as they are packed.

#include <filesystem>
#include <memory>

#include "asr/models/whisper_model.h"
#include "asr/primitives/model_file.h"

namespace asr {

struct TransformersWhisperWeights {
  WhisperDims dims;
  WhisperModelConfig config;
  std::unique_ptr<ModelFile> file;
};

// A folder with config.json and model.safetensors or model.safetensors.index.json.
bool is_transformers_whisper_folder(const std::filesystem::path& dir);

// Throws std::runtime_error naming the file for a missing, unreadable, hostile or inconsistent
// folder (a missing tensor, a shape that disagrees with config.json, unknown sizes).
TransformersWhisperWeights read_transformers_whisper(const std::filesystem::path& dir);

}  // namespace asr
