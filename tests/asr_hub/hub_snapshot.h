#pragma once
// Transformers Whisper repositories of the Hugging Face Hub for the real-model tests, fetched as
// a user's download fetches them: the revision main points to, then each file the runtime reads
// (config.json, generation_config.json, preprocessor_config.json, the tokenizer's files and the
// safetensors weights, never the repository's other weights), checked and kept in the hub cache
// (HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub) in huggingface_hub's layout,
// so a second run downloads nothing and the reference tools share the files.

#include <filesystem>
#include <string>

namespace hub_test {

// The snapshot folder of `repository` ("openai/whisper-tiny.en"). Throws std::runtime_error
// (or the store's ModelDownloadError) when the hub cannot be reached and the cache has no
// complete snapshot.
std::filesystem::path transformers_snapshot(const std::string& repository);

// Whether a transformers Whisper uses a file of this name.
bool is_transformers_file(const std::string& name);

}  // namespace hub_test
