#pragma once
// Models from the Hugging Face Hub, fetched as huggingface_hub's snapshot download fetches them
// into its cache layout, so the reference runtimes and this program share one cache:
//   <cache>/models--<org>--<name>/blobs/<etag>            the files, named by their ETag
//   <cache>/models--<org>--<name>/snapshots/<commit>/<f>  relative links to the blobs
//   <cache>/models--<org>--<name>/refs/<revision>         the commit a branch or tag points to
//   <cache>/.locks/models--<org>--<name>/<etag>.lock      one writer per blob
// Only the files the repository's form needs are fetched (model_folder.h). A snapshot's files
// appear only once every blob is downloaded and verified (LFS files by their SHA-256 ETag, small
// files by size and git blob SHA-1), the weights last, then the ref.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asr/store/download_progress.h"
#include "asr/store/model_names.h"

namespace asr {

class HubModelStore {
 public:
  HubModelStore() = delete;

  // The snapshot folder of the revision in the hub cache when it holds a complete model of
  // either form (for "main" without a ref: the only complete snapshot).
  static std::optional<std::filesystem::path> find_in_cache(const RepositoryId& id);

  // Makes the revision complete in the cache and returns its snapshot folder. Asks the hub even
  // when a snapshot is there (transfers nothing when the revision is complete); offline
  // (HF_HUB_OFFLINE, or no connection) a snapshot already in the cache is returned. `model` is
  // the name the user gave (messages, progress); `source`, when not empty, is told with the
  // progress as where it comes from. Throws ModelDownloadError (offline mode included: nothing is
  // asked then) or whatever the progress callback threw.
  static std::filesystem::path download(const std::string& model, const RepositoryId& id,
                                        const DownloadOptions& options, const std::string& source = {});

  // Deletes the repository's folder (every revision) and its locks; returns what was removed.
  static std::vector<std::filesystem::path> remove(const std::string& repository);
};

}  // namespace asr
