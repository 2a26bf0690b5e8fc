#include "test_hub.h"

#include <cstdlib>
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

}  // namespace

TestHub::TestHub(std::string repository, std::map<std::string, std::shared_ptr<const std::string>> files)
    : repository_(std::move(repository)) {
  for (auto& [name, bytes] : files)
    files_[name] = File{bytes, name == "model.bin" ? sha256(*bytes) : git_blob_sha1(*bytes)};
  server_.set_handler([this](const Request& r) { return answer(r); });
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
  const std::string info = "/api/models/" + repository_ + "/revision/main";
  const std::string resolve = "/" + repository_ + "/resolve/" + commit_ + "/";

  if (r.target == info) {
    if (gated && !authorized) return status_only(401);
    nlohmann::json siblings = nlohmann::json::array({{{"rfilename", ".gitattributes"}}, {{"rfilename", "README.md"}}});
    for (const auto& [name, f] : files_) siblings.push_back({{"rfilename", name}});
    Reply reply;
    reply.body = nlohmann::json{{"id", repository_}, {"sha", commit_}, {"siblings", siblings}}.dump();
    if (!revision_body_override.empty()) reply.body = revision_body_override;
    return reply;
  }
  if (r.target.starts_with(resolve)) {
    if (gated && !authorized) return status_only(401);
    const auto it = files_.find(r.target.substr(resolve.size()));
    if (it == files_.end()) return status_only(404);
    const auto& [name, f] = *it;
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.headers.push_back("X-Repo-Commit: " + commit_);
    if (name == "model.bin") {
      reply.status = 302;
      reply.headers.push_back("X-Linked-Etag: \"" + (model_etag_override.empty() ? f.etag : model_etag_override) +
                              "\"");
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
  if (r.target.starts_with("/api/models/")) {  // another repository: as the hub answers anonymously
    Reply reply = status_only(401);
    reply.headers.push_back("X-Error-Code: RepoNotFound");
    return reply;
  }
  if (r.target.starts_with("/cdn/")) {
    const auto& f = files_.at("model.bin");
    if (r.target != "/cdn/" + f.etag) return status_only(404);
    // Copy no more than is sent: the file is large and a loaded machine must not stall here.
    const std::size_t size = f.bytes->size();
    std::size_t limit = std::string::npos;
    const bool cut = cut_model_bodies > 0;
    if (cut)
      limit = size / 2;
    else if (stall_model)
      limit = 1 << 20;
    Reply reply = ranged(r, *f.bytes, limit);
    if (reply.status == 416) return reply;
    if (corrupt_model && reply.body.size() > size / 2) reply.body[size / 2] ^= 0x5a;
    if (cut) {
      --cut_model_bodies;
      reply.mode = Reply::Mode::cut;
    } else if (stall_model) {
      reply.mode = Reply::Mode::stall;
    } else if (model_piece_gap.count() > 0) {
      const std::size_t full = reply.body.size();
      const std::size_t piece = full / 64 + 1;
      for (std::size_t at = 0; at < full; at += piece) reply.pieces.push_back(reply.body.substr(at, piece));
      reply.gap = model_piece_gap;
    }
    return reply;
  }
  return status_only(404);
}

std::map<std::string, std::shared_ptr<const std::string>> installed_tiny_en() {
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
