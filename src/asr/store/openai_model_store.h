#pragma once
// OpenAI checkpoints downloaded as openai-whisper downloads them: from the address of its table,
// under the same file name in its cache folder ($XDG_CACHE_HOME/whisper, else ~/.cache/whisper),
// checked against the table's SHA-256 before the file appears. The partial file
// "<name>.incomplete" is resumed; "<name>.lock" keeps a second writer out.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asr/store/download_progress.h"

namespace asr {

class OpenAiModelStore {
 public:
  OpenAiModelStore() = delete;

  // The checkpoint of `size` in openai-whisper's cache folder, when there.
  static std::optional<std::filesystem::path> find_in_cache(const std::string& size);

  // Downloads the checkpoint unless it is there; returns its path. Throws ModelDownloadError or
  // whatever the progress callback threw.
  static std::filesystem::path download(const std::string& size, const DownloadOptions& options);

  // Deletes the checkpoint (shared by aliases such as "large" and "large-v3").
  static std::vector<std::filesystem::path> remove(const std::string& size);
};

}  // namespace asr
