#pragma once
// A small Hugging Face Hub on 127.0.0.1 for download tests, on the shared loopback server. It
// serves repositories the way the hub does: revision info under
// /api/models/<repo>/revision/<revision> (with files no Whisper form needs among the siblings),
// HEAD/GET under /<repo>/resolve/<commit>/<file> with X-Repo-Commit and the file's ETag (git blob
// SHA-1 for small files; for weights, *.bin and *.safetensors, a 302 to a second host name,
// localhost, carrying X-Linked-Etag = SHA-256 and X-Linked-Size, as the hub's LFS redirect to its
// file store), and Range requests. Faults are switched on per test; those named "model" apply to
// every weights file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_http_server.h"

namespace vp_test {

using Files = std::map<std::string, std::shared_ptr<const std::string>>;

class TestHub {
 public:
  struct File {
    std::shared_ptr<const std::string> bytes;
    std::string etag;  // SHA-256 (weights) or git blob SHA-1
  };

  // `files`: name -> content, served as the repository `repository` at commit `commit()`.
  TestHub(std::string repository, Files files);

  // Another repository on the same hub, at its own commit; `revision` (besides "main") also
  // names it.
  void add_repository(const std::string& repository, Files files, const std::string& commit,
                      const std::string& revision = "main");
  // Every request about `repository` is answered with `status`, this body and these headers.
  void refuse(const std::string& repository, int status, std::string body, std::string content_type,
              std::vector<std::string> headers = {});

  std::string endpoint() const { return server_.base_url(); }
  const std::string& commit() const { return commit_; }
  const File& file(const std::string& name) const { return repos_.at(repository_).files.at(name); }
  const File& file(const std::string& repository, const std::string& name) const {
    return repos_.at(repository).files.at(name);
  }
  kelvaro_pro::testing::TestHttpServer& server() { return server_; }

  // Faults (all off by default).
  std::atomic<int> cut_model_bodies{0};    // the next N weights bodies stop half-way
  std::atomic<bool> corrupt_model{false};  // weights bytes are altered (same length)
  std::atomic<bool> stall_model{false};    // the file store stops sending after 1 MB
  std::atomic<bool> gated{false};          // everything needs "Authorization: Bearer <token>"
  std::string token = "hf_test_token";
  std::string model_location_override;           // when set, model.bin redirects there
  std::chrono::milliseconds model_piece_gap{0};  // weights sent in 64 pieces with this gap
  std::string revision_body_override;            // when set, the revision information's body
  std::string model_size_override;               // when set, model.bin's X-Linked-Size value
  std::string model_etag_override;               // when set, model.bin's X-Linked-Etag value
  // Hostile file stores: the next N weights answers are broken this way.
  std::atomic<int> endless_model_bodies{0};         // a chunked body that never ends (the file, again and again)
  std::atomic<int> longer_model_bodies{0};          // a body 1 MB longer than the file, announced as such
  std::atomic<int> gzip_model_bodies{0};            // "Content-Encoding: gzip" and other bytes, cut half-way
  std::atomic<int> lying_range_bodies{0};           // a Range answered 206 as asked, with the bytes from 0
  std::atomic<int> misplaced_range_bodies{0};       // a Range answered 206 from byte 10 ("bytes 10-...")
  std::atomic<int> ignored_range_bodies{0};         // a Range answered 200 with the whole file
  std::atomic<bool> unannounced_model_size{false};  // no X-Linked-Size, a chunked body

  // GET requests for weights bytes so far, the Range headers they carried, and the body bytes
  // the file store handed to the connection.
  int model_gets() const;
  std::vector<std::string> model_ranges() const;
  std::uint64_t model_bytes_sent() const { return bytes_sent_; }

 private:
  struct Repository {
    std::map<std::string, File> files;
    std::string commit;
    std::vector<std::string> revisions;
  };
  kelvaro_pro::testing::TestHttpServer::Reply answer(const kelvaro_pro::testing::TestHttpServer::Request& r);
  kelvaro_pro::testing::TestHttpServer::Reply file_store(const kelvaro_pro::testing::TestHttpServer::Request& r,
                                                         const File& f);

  std::string repository_;
  std::string commit_ = "0123456789abcdef0123456789abcdef01234567";
  std::map<std::string, Repository> repos_;
  std::map<std::string, kelvaro_pro::testing::TestHttpServer::Reply> refusals_;
  std::atomic<std::uint64_t> bytes_sent_{0};
  kelvaro_pro::testing::TestHttpServer server_;
};

// Loads the tiny.en files installed by scripts/fetch-models.sh; empty when they are absent.
Files installed_tiny_en();

// A repository in transformers form with made-up bytes (the store does not read them): config,
// generation config, tokenizer, preprocessor config and weights, one file of `weight_bytes` or
// two shards with their index, and the files no Whisper of this form uses (PyTorch, Flax and
// TensorFlow weights, a README).
Files transformers_files(std::size_t weight_bytes, bool sharded);

}  // namespace vp_test
