#pragma once
// A small Hugging Face Hub on 127.0.0.1 for download tests, on the shared loopback server. It
// serves one repository the way the hub does: revision info under /api/models/<repo>/revision/main
// (with files faster-whisper does not fetch among the siblings), HEAD/GET under
// /<repo>/resolve/<commit>/<file> with X-Repo-Commit and the file's ETag (git blob SHA-1 for small
// files; for model.bin a 302 to a second host name, localhost, carrying X-Linked-Etag = SHA-256
// and X-Linked-Size, as the hub's LFS redirect to its file store), and Range requests.
// Faults are switched on per test.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "test_http_server.h"

namespace vp_test {

class TestHub {
 public:
  struct File {
    std::shared_ptr<const std::string> bytes;
    std::string etag;  // SHA-256 (model.bin) or git blob SHA-1
  };

  // `files`: name -> content, served as the repository `repository` at commit `commit`.
  TestHub(std::string repository, std::map<std::string, std::shared_ptr<const std::string>> files);

  std::string endpoint() const { return server_.base_url(); }
  const std::string& commit() const { return commit_; }
  const File& file(const std::string& name) const { return files_.at(name); }
  kelvaro_pro::testing::TestHttpServer& server() { return server_; }

  // Faults (all off by default).
  std::atomic<int> cut_model_bodies{0};    // the next N model.bin bodies stop half-way
  std::atomic<bool> corrupt_model{false};  // model.bin bytes are altered (same length)
  std::atomic<bool> stall_model{false};    // model.bin's file store stops sending after 1 MB
  std::atomic<bool> gated{false};          // everything needs "Authorization: Bearer <token>"
  std::string token = "hf_test_token";
  std::string model_location_override;           // when set, model.bin redirects there
  std::chrono::milliseconds model_piece_gap{0};  // model.bin sent in 64 pieces with this gap
  std::string revision_body_override;            // when set, the revision information's body
  std::string model_size_override;               // when set, model.bin's X-Linked-Size value
  std::string model_etag_override;               // when set, model.bin's X-Linked-Etag value

  // GET requests for model.bin's bytes so far, and the Range headers they carried.
  int model_gets() const;
  std::vector<std::string> model_ranges() const;

 private:
  kelvaro_pro::testing::TestHttpServer::Reply answer(const kelvaro_pro::testing::TestHttpServer::Request& r);

  std::string repository_;
  std::string commit_ = "0123456789abcdef0123456789abcdef01234567";
  std::map<std::string, File> files_;
  kelvaro_pro::testing::TestHttpServer server_;
};

// Loads the tiny.en files installed by scripts/fetch-models.sh; empty when they are absent.
std::map<std::string, std::shared_ptr<const std::string>> installed_tiny_en();

}  // namespace vp_test
