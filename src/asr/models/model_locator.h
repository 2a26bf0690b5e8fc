#pragma once
// Finds a model folder from a size name ("base", "large-v3", "distil-small.en", ...) or a path.
//
// A path to an existing folder is returned as is. A size name is looked up in the Hugging Face
// hub cache (HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub) under the public
// repository the reference front end downloads it from, and in the program's own model folder
// (VP_MODELS_DIR, else ~/.vocalune-pro/models) as <folder>/<name>/.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace asr {

// "base" -> "Systran/faster-whisper-base"; nullopt for unknown names.
std::optional<std::string> hub_repository(const std::string& size);

// Every size name with a known repository.
std::vector<std::string> known_model_sizes();

// Every folder where `size` may live, in search order (existing or not).
std::vector<std::filesystem::path> model_search_paths(const std::string& size);

// An environment variable's text; empty when it is unset.
std::string environment_text(const char* name);
// The user's home folder (HOME; "." when it is unset).
std::filesystem::path user_home();

// huggingface_hub's cache: HF_HUB_CACHE, else HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub,
// else ~/.cache/huggingface/hub.
std::filesystem::path hub_cache_dir();

// The program's own model folder: VP_MODELS_DIR, else ~/.vocalune-pro/models.
std::filesystem::path own_models_dir();

// Throws std::invalid_argument for names that cannot be a size (path separators, ".."),
// std::runtime_error naming the size and every place looked in when nothing is found.
std::filesystem::path locate_model(const std::string& size_or_path);

}  // namespace asr
