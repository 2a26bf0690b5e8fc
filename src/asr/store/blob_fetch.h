#pragma once
// Downloads one file into its partial file and makes it visible only once it is verified:
// resumed with Range from what the partial file holds, redirects followed only to allowed
// addresses (credentials only to their own origin), checked by size and hash, then renamed to its
// final name. The caller holds the file's lock.
//
// No more bytes are written than the file is known to have (the size that came with its hash,
// else the answer's own length). A partial file whose bytes cannot be trusted is thrown away: an
// answer that ignores or misplaces the requested range, one that is encoded (gzip...), one whose
// length disagrees with the known size, one that runs past it, and a file whose hash fails; the
// file is then fetched once more from its first byte before the download gives up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "asr/store/download_progress.h"
#include "asr/store/progress_meter.h"
#include "asr/store/url.h"

namespace asr {

struct BlobTarget {
  std::string model;                     // size name, for messages
  std::string file;                      // the file's name, for messages ("model.bin")
  std::string repository;                // for messages about access ("Systran/faster-whisper-small")
  Url url;                               // first address to ask
  std::optional<Url> credential_origin;  // where `authorization` may be sent
  std::string authorization;             // "Authorization: Bearer ..." or empty
  std::filesystem::path partial;         // where bytes collect
  std::filesystem::path destination;     // where the verified file goes
  std::uint64_t expected_size = 0;       // 0: not known
  std::uint64_t max_size = 0;            // bound when no size is known or announced; 0: none
  enum class Check { kSha256, kGitBlobSha1 } check = Check::kSha256;
  std::string expected_hash;  // lower-case hex
};

// Free bytes for an unprivileged writer on the disk of `dir` (or of its nearest existing
// parent); UINT64_MAX when it cannot be told.
std::uint64_t free_disk_space(std::filesystem::path dir);

// Throws ModelDownloadError (the partial file is kept except after a checksum mismatch) or
// whatever the progress callback threw.
void fetch_blob(const BlobTarget& target, const DownloadOptions& options, ProgressMeter& meter);

}  // namespace asr
