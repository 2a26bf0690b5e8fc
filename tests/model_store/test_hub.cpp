#include "test_hub.h"

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "asr/store/digest.h"

namespace vp_test {

namespace {

using Reply = kelvaro_pro::testing::TestHttpServer::Reply;
using Request = kelvaro_pro::testing::TestHttpServer::Request;

std::string git_blob_sha1(const std::string& bytes) {
  asr::Digest d(asr::Digest::Algorithm::kSha1);
  const std::string header = "blob " + std::to_string(bytes.size());
  d.update(header.data(), header.size() + 1);
  d.update(bytes);
  return d.hex();
}

std::string sha256(const std::string& bytes) {
  asr::Digest d(asr::Digest::Algorithm::kSha256);
  d.update(bytes);
  return d.hex();
}

Reply status_only(int status) {
  Reply r;
  r.status = status;
  r.body = R"({"error":"scripted"})";
  return r;
}

// The bytes from a "bytes=N-" Range (the whole file without one), as 200 or 206; at most
// `limit` of them are copied into the body (the head still announces the rest).
Reply ranged(const Request& request, const std::string& bytes, std::size_t limit = std::string::npos) {
  Reply r;
  r.content_type = "application/octet-stream";
  std::size_t start = 0;
  if (auto it = request.headers.find("range"); it != request.headers.end() && it->second.starts_with("bytes=")) {
    start = std::strtoull(it->second.c_str() + 6, nullptr, 10);
    if (start >= bytes.size()) {
      r.status = 416;
      r.headers.push_back("Content-Range: bytes */" + std::to_string(bytes.size()));
      return r;
    }
    r.status = 206;
    r.headers.push_back("Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(bytes.size() - 1) + "/" +
                        std::to_string(bytes.size()));
  }
  r.body = bytes.substr(start, limit);
  r.content_length = static_cast<long long>(bytes.size() - start);
  return r;
}

bool is_weights(const std::string& name) {
  return name.ends_with(".bin") || name.ends_with(".safetensors") || name.ends_with(".h5") ||
         name.ends_with(".msgpack");
}

}  // namespace

TestHub::TestHub(std::string repository, Files files) : repository_(std::move(repository)) {
  add_repository(repository_, std::move(files), commit_);
  server_.set_handler([this](const Request& r) { return answer(r); });
}

void TestHub::add_repository(const std::string& repository, Files files, const std::string& commit,
                             const std::string& revision) {
  Repository repo;
  repo.commit = commit;
  repo.revisions = {"main", commit};
  if (revision != "main") repo.revisions.push_back(revision);
  for (auto& [name, bytes] : files)
    repo.files[name] = File{bytes, is_weights(name) ? sha256(*bytes) : git_blob_sha1(*bytes)};
  repos_[repository] = std::move(repo);
}

void TestHub::refuse(const std::string& repository, int status, std::string body, std::string content_type,
                     std::vector<std::string> headers) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  reply.headers = std::move(headers);
  refusals_[repository] = std::move(reply);
}

int TestHub::model_gets() const {
  int n = 0;
  for (const auto& r : server_.requests())
    if (r.method == "GET" && r.target.starts_with("/cdn/")) ++n;
  return n;
}

std::vector<std::string> TestHub::model_ranges() const {
  std::vector<std::string> out;
  for (const auto& r : server_.requests())
    if (r.method == "GET" && r.target.starts_with("/cdn/")) {
      const auto it = r.headers.find("range");
      out.push_back(it == r.headers.end() ? "" : it->second);
    }
  return out;
}

Reply TestHub::answer(const Request& r) {
  const auto auth = r.headers.find("authorization");
  const bool authorized = auth != r.headers.end() && auth->second == "Bearer " + token;

  if (r.target.starts_with("/cdn/")) {
    for (const auto& [name, repo] : repos_)
      for (const auto& [file_name, f] : repo.files)
        if (r.target == "/cdn/" + f.etag) return file_store(r, f);
    return status_only(404);
  }
  const auto about = [&](const std::string& repository) {
    return r.target.starts_with("/api/models/" + repository + "/revision/") ||
           r.target.starts_with("/" + repository + "/resolve/");
  };
  for (const auto& [repository, refusal] : refusals_)
    if (about(repository)) return refusal;
  for (const auto& [repository, repo] : repos_) {
    const std::string api = "/api/models/" + repository + "/revision/";
    const std::string resolve_prefix = "/" + repository + "/resolve/";
    if (!about(repository)) continue;
    if (gated && !authorized) return status_only(401);
    if (r.target.starts_with(api)) {
      const std::string revision = r.target.substr(api.size());
      if (std::find(repo.revisions.begin(), repo.revisions.end(), revision) == repo.revisions.end()) {
        Reply reply = status_only(404);
        reply.headers.push_back("X-Error-Code: RevisionNotFound");
        return reply;
      }
      nlohmann::json siblings = nlohmann::json::array({{{"rfilename", ".gitattributes"}},
                                                       {{"rfilename", "README.md"}},
                                                       {{"rfilename", "onnx/encoder_model.onnx"}}});
      for (const auto& [name, f] : repo.files) siblings.push_back({{"rfilename", name}});
      Reply reply;
      reply.body = nlohmann::json{{"id", repository}, {"sha", repo.commit}, {"siblings", siblings}}.dump();
      if (!revision_body_override.empty()) reply.body = revision_body_override;
      return reply;
    }
    const std::string resolve = resolve_prefix + repo.commit + "/";
    if (!r.target.starts_with(resolve)) return status_only(404);
    const auto it = repo.files.find(r.target.substr(resolve.size()));
    if (it == repo.files.end()) return status_only(404);
    const auto& [name, f] = *it;
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.headers.push_back("X-Repo-Commit: " + repo.commit);
    if (is_weights(name)) {
      reply.status = 302;
      reply.headers.push_back("X-Linked-Etag: \"" + (model_etag_override.empty() ? f.etag : model_etag_override) +
                              "\"");
      if (!unannounced_model_size)
        reply.headers.push_back("X-Linked-Size: " +
                                (model_size_override.empty() ? std::to_string(f.bytes->size()) : model_size_override));
      reply.headers.push_back("ETag: \"" + git_blob_sha1("pointer " + f.etag) + "\"");
      const std::string location = model_location_override.empty()
                                       ? "http://localhost:" + std::to_string(server_.port()) + "/cdn/" + f.etag
                                       : model_location_override;
      reply.headers.push_back("Location: " + location);
      return reply;
    }
    reply.headers.push_back("ETag: \"" + f.etag + "\"");
    if (r.method == "HEAD") {
      reply.content_length = static_cast<long long>(f.bytes->size());
      return reply;
    }
    return ranged(r, *f.bytes);
  }
  if (r.target.starts_with("/api/models/") || r.target.find("/resolve/") != std::string::npos) {
    // Another repository: as the hub answers anonymously.
    Reply reply = status_only(401);
    reply.headers.push_back("X-Error-Code: RepoNotFound");
    return reply;
  }
  return status_only(404);
}

Reply TestHub::file_store(const Request& r, const File& f) {
  // Copy no more than is sent: the file is large and a loaded machine must not stall here.
  const std::size_t size = f.bytes->size();
  const auto take = [](std::atomic<int>& n) {
    for (int v = n.load(); v > 0;)
      if (n.compare_exchange_weak(v, v - 1)) return true;
    return false;
  };
  const bool asked_range = r.headers.count("range") > 0;
  if (take(endless_model_bodies)) {
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.chunked = true;
    const auto bytes = f.bytes;
    reply.stream = [this, bytes](std::size_t i) {
      const std::size_t piece = 1 << 16;
      const std::size_t at = (i * piece) % bytes->size();
      std::string out = bytes->substr(at, piece);
      bytes_sent_ += out.size();
      return out;
    };
    return reply;
  }
  if (take(longer_model_bodies)) {
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.body = *f.bytes + std::string(1 << 20, 'x');
    bytes_sent_ += reply.body.size();
    return reply;
  }
  if (take(gzip_model_bodies)) {
    Reply reply = ranged(r, *f.bytes, size / 2);
    reply.headers.push_back("Content-Encoding: gzip");
    for (auto& c : reply.body) c = static_cast<char>(c ^ 0x21);
    reply.mode = Reply::Mode::cut;
    bytes_sent_ += reply.body.size();
    return reply;
  }
  if (asked_range && take(lying_range_bodies)) {
    Reply reply = ranged(r, *f.bytes);  // the head of the asked range...
    const std::size_t length = reply.body.size();
    reply.body = f.bytes->substr(0, length);  // ...with the file's first bytes
    bytes_sent_ += reply.body.size();
    return reply;
  }
  if (asked_range && take(misplaced_range_bodies)) {
    Reply reply;
    reply.status = 206;
    reply.content_type = "application/octet-stream";
    reply.headers.push_back("Content-Range: bytes 10-" + std::to_string(size - 1) + "/" + std::to_string(size));
    reply.body = f.bytes->substr(10);
    bytes_sent_ += reply.body.size();
    return reply;
  }
  if (asked_range && take(ignored_range_bodies)) {
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.body = *f.bytes;
    bytes_sent_ += reply.body.size();
    return reply;
  }
  std::size_t limit = std::string::npos;
  const bool cut = take(cut_model_bodies);
  if (cut)
    limit = size / 2;
  else if (stall_model)
    limit = 1 << 20;
  Reply reply = ranged(r, *f.bytes, limit);
  if (reply.status == 416) return reply;
  if (corrupt_model && reply.body.size() > size / 2) reply.body[size / 2] ^= 0x5a;
  bytes_sent_ += reply.body.size();
  if (cut) {
    reply.mode = Reply::Mode::cut;
  } else if (stall_model) {
    reply.mode = Reply::Mode::stall;
  } else if (unannounced_model_size) {
    reply.chunked = true;
  } else if (model_piece_gap.count() > 0) {
    const std::size_t full = reply.body.size();
    const std::size_t piece = full / 64 + 1;
    for (std::size_t at = 0; at < full; at += piece) reply.pieces.push_back(reply.body.substr(at, piece));
    reply.gap = model_piece_gap;
  }
  return reply;
}

Files installed_tiny_en() {
  std::filesystem::path root;
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env)
    root = env;
  else
    root = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : ".") / ".vocalune-pro" / "models";
  std::map<std::string, std::shared_ptr<const std::string>> files;
  for (const char* name : {"config.json", "model.bin", "tokenizer.json", "vocabulary.txt"}) {
    std::ifstream in(root / "tiny.en" / name, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    files[name] = std::make_shared<const std::string>(text.str());
  }
  return files;
}

}  // namespace vp_test

namespace vp_test {

Files transformers_files(std::size_t weight_bytes, bool sharded) {
  const auto text = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };
  // Made-up weights: a pattern that is not all zeros, so a misplaced byte changes the hash.
  const auto weights = [&](std::size_t n, char seed) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + i * 31 + (i >> 11));
    return text(std::move(bytes));
  };
  Files files = {
      {"config.json", text(R"({"model_type": "whisper", "d_model": 384, "num_mel_bins": 80})")},
      {"generation_config.json", text(R"({"no_timestamps_token_id": 50363, "is_multilingual": false})")},
      {"preprocessor_config.json", text(R"({"feature_size": 80, "sampling_rate": 16000})")},
      {"tokenizer.json", text(R"({"model": {"type": "BPE", "vocab": {}}})")},
      {"vocab.json", text(R"({"!": 0})")},
      {"merges.txt", text("#version: 0.2\n")},
      {"pytorch_model.bin", weights(weight_bytes, 'p')},
      {"tf_model.h5", weights(weight_bytes / 2, 't')},
      {"flax_model.msgpack", weights(weight_bytes / 2, 'f')},
  };
  if (sharded) {
    files["model-00001-of-00002.safetensors"] = weights(weight_bytes / 2, 'a');
    files["model-00002-of-00002.safetensors"] = weights(weight_bytes - weight_bytes / 2, 'b');
    files["model.safetensors.index.json"] =
        text(R"({"metadata": {}, "weight_map": {"model.encoder.conv1.weight": "model-00001-of-00002.safetensors", )"
             R"("model.decoder.embed_tokens.weight": "model-00002-of-00002.safetensors"}})");
  } else {
    files["model.safetensors"] = weights(weight_bytes, 's');
  }
  return files;
}

}  // namespace vp_test
