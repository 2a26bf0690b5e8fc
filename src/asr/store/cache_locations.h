#pragma once
// Where the two reference runtimes keep downloaded models and which of their environment
// variables steer a download, read as they read them:
//   huggingface_hub: HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub; HF_ENDPOINT;
//     HF_TOKEN (or HUGGING_FACE_HUB_TOKEN, else the token file HF_TOKEN_PATH or HF_HOME/token);
//     HF_HUB_OFFLINE (or TRANSFORMERS_OFFLINE) = 1/ON/YES/TRUE.
//   openai-whisper: $XDG_CACHE_HOME/whisper, else ~/.cache/whisper.
// and the program's own model folder: VP_MODELS_DIR, else ~/.vocalune-pro/models.
// VP_OPENAI_MODELS_URL replaces the address openai-whisper downloads from (a mirror, or a test
// server): the checkpoint's "<sha256>/<file>" is appended to it.

#include <filesystem>
#include <optional>
#include <string>

#include "asr/store/url.h"

namespace asr {

// An environment variable's text; empty when it is unset.
std::string environment_text(const char* name);
// The user's home folder (HOME; "." when it is unset).
std::filesystem::path user_home();

// huggingface_hub's cache: HF_HUB_CACHE, else HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub,
// else ~/.cache/huggingface/hub.
std::filesystem::path hub_cache_dir();
// The program's own model folder: VP_MODELS_DIR, else ~/.vocalune-pro/models.
std::filesystem::path own_models_dir();
// openai-whisper's download folder: $XDG_CACHE_HOME/whisper, else ~/.cache/whisper.
std::filesystem::path openai_cache_dir();

// "Systran/faster-whisper-small" -> "models--Systran--faster-whisper-small".
std::string hub_repo_folder(const std::string& repository);
// HF_ENDPOINT without its trailing '/', else https://huggingface.co (text as given).
std::string hub_endpoint_text();
// The user's token; empty when there is none.
std::string hub_token();
bool hub_offline();

std::filesystem::path openai_download_dir();  // openai_cache_dir()
// The checkpoint address for the table's `url`, moved under VP_OPENAI_MODELS_URL when set.
std::string openai_download_url(const std::string& table_url, const std::string& sha256, const std::string& file_name);

}  // namespace asr
