#pragma once
// Every model obtainable by name, for either engine: whether it is on disk (and where, and how
// big), downloading it with progress and cancel, removing it. faster-whisper models live in the
// Hugging Face cache (HubModelStore) or the program's own model folder; OpenAI checkpoints in
// openai-whisper's cache (OpenAiModelStore).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asr/store/download_progress.h"

namespace asr {

enum class ModelEngine { kFasterWhisper, kOpenAiWhisper };

struct ModelStatus {
  std::string size;                  // the size name
  bool installed = false;            // on disk, ready to load
  std::filesystem::path location;    // where, when installed
  std::uint64_t bytes_on_disk = 0;   // when installed
  std::uint64_t download_bytes = 0;  // approximate download size; 0 when unknown
};

class ModelStore {
 public:
  ModelStore() = delete;

  // "faster-whisper" / "openai-whisper"; nullopt for anything else.
  static std::optional<ModelEngine> engine_from_name(std::string_view name);
  static std::string_view engine_name(ModelEngine engine);

  // Every size name the engine can download, in its reference runtime's order.
  static std::vector<std::string> sizes(ModelEngine engine);
  static bool is_known_size(ModelEngine engine, const std::string& size);

  // The model's folder (faster-whisper) or checkpoint (openai-whisper) when it is on disk.
  static std::optional<std::filesystem::path> find(ModelEngine engine, const std::string& size);
  static ModelStatus status(ModelEngine engine, const std::string& size);

  // True when the environment forbids the network (HF_HUB_OFFLINE).
  static bool offline();

  // The model on disk, downloaded first when it is missing (never when offline: then the
  // offline message). A name that is not a known size is returned unchanged for the loader to
  // judge (a path, say).
  static std::string obtain(ModelEngine engine, const std::string& size, const DownloadOptions& options);

  // Downloads (or completes) the model even when an older copy exists; returns where it is.
  static std::filesystem::path download(ModelEngine engine, const std::string& size, const DownloadOptions& options);

  // Deletes the downloaded copies (and, for faster-whisper, the program's own folder of that
  // name); returns what was removed.
  static std::vector<std::filesystem::path> remove(ModelEngine engine, const std::string& size);
};

}  // namespace asr
