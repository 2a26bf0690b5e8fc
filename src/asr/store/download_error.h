#pragma once
// The one error a model download ends with: what went wrong, as a kind callers can act on, and a
// Portuguese sentence that tells the user what to do.

#include <stdexcept>
#include <string>

namespace asr {

enum class DownloadFailure {
  kOffline,     // offline mode is on, or the server cannot be reached
  kNotFound,    // unknown size, repository or file (404)
  kNeedsToken,  // the server asks for a token: a gated or private repository (401, or 403 saying so)
  kForbidden,   // the server refuses the repository without asking for a token (403)
  kDiskFull,    // not enough free space, before or while writing
  kChecksum,    // the file arrived with another hash or size; it was deleted
  kTimeout,     // the server stopped sending
  kTls,         // the server's certificate could not be verified
  kRefused,     // a redirect or an address this program will not follow
  kServer,      // any other HTTP or transfer failure
  kFileSystem,  // the cache could not be written
};

class ModelDownloadError : public std::runtime_error {
 public:
  ModelDownloadError(DownloadFailure kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  DownloadFailure kind() const { return kind_; }

 private:
  DownloadFailure kind_;
};

}  // namespace asr
