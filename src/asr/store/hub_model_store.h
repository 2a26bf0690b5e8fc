#pragma once
// faster-whisper models from the Hugging Face Hub, fetched as faster-whisper fetches them
// (huggingface_hub's snapshot download of config.json, preprocessor_config.json, model.bin,
// tokenizer.json and vocabulary.*) into huggingface_hub's cache layout, so the two programs
// share one cache:
//   <cache>/models--<org>--<name>/blobs/<etag>            the files, named by their ETag
//   <cache>/models--<org>--<name>/snapshots/<commit>/<f>  relative links to the blobs
//   <cache>/models--<org>--<name>/refs/main               the commit main points to
//   <cache>/.locks/models--<org>--<name>/<etag>.lock      one writer per blob
// A snapshot's files appear only once every blob is downloaded and verified (LFS files by their
// SHA-256 ETag, small files by size and git blob SHA-1), model.bin last, then refs/main.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asr/store/download_progress.h"

namespace asr {

class HubModelStore {
 public:
  HubModelStore() = delete;

  // The snapshot folder of `size` in the hub cache when it holds model.bin.
  static std::optional<std::filesystem::path> find_in_cache(const std::string& size);

  // Makes the latest revision of `size` complete in the cache and returns its snapshot folder.
  // Asks the hub even when a snapshot is there (transfers nothing when the revision is complete);
  // offline (HF_HUB_OFFLINE, or no connection) a snapshot already in the cache is returned.
  // Throws ModelDownloadError (offline mode included: nothing is asked then) or whatever the
  // progress callback threw.
  static std::filesystem::path download(const std::string& size, const DownloadOptions& options);

  // Deletes the repository's folder (every revision) and its locks; returns what was removed.
  static std::vector<std::filesystem::path> remove(const std::string& size);

  // Whether faster-whisper fetches a file of this name.
  static bool is_fetched_file(const std::string& name);
};

}  // namespace asr
