/*
 * Resolves a repository's main branch to a commit through the hub's API, then makes sure the cache
 * holds a snapshot folder of that commit with the files a transformers Whisper needs. File
 * contents live once under blobs, named by etag, and the snapshot holds relative links to them.
 * The main ref is written after the links, and it is what a later run without a connection reads
 * to find its snapshot.
 */
#include "hub_snapshot.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "asr/store/blob_fetch.h"
#include "asr/store/cache_locations.h"
#include "asr/store/http_exchange.h"
#include "asr/store/hub_answers.h"
#include "asr/store/progress_meter.h"

namespace hub_test {

namespace fs = std::filesystem;

namespace {

asr::HttpExchange::Response ask(const std::string& method, const asr::Url& url) {
  asr::HttpExchange::Request request;
  request.method = method;
  request.url = url;
  // Identity encoding asks for the file's own bytes, so sizes and hashes are not those of a
  // compressed form.
  request.headers = {"User-Agent: vocalune-pro-tests/1.0", "Accept-Encoding: identity"};
  auto r = asr::HttpExchange::perform(request, {}, {}, [] {});
  // Throws only when the exchange itself fails; an HTTP error status comes back as a normal answer
  // for the caller to judge.
  if (r.failure != asr::HttpExchange::Failure::kNone)
    throw std::runtime_error("hub unreachable: " + url.host + url.path);
  return r;
}

// A missing or unreadable ref gives an empty string, which callers take as no known commit.
std::string read_ref(const fs::path& repo_dir) {
  std::ifstream in(repo_dir / "refs" / "main");
  std::string ref;
  std::getline(in, ref);
  return ref;
}

// exists() follows links, so a link whose blob is gone counts as a missing file.
bool complete(const fs::path& snapshot, const std::vector<std::string>& names) {
  std::error_code ec;
  if (names.empty() || !fs::is_directory(snapshot, ec)) return false;
  for (const auto& n : names)
    if (!fs::exists(snapshot / n, ec)) return false;
  return true;
}

// The files of a snapshot already in the cache (the test needs nothing else).
bool complete_snapshot(const fs::path& snapshot) {
  std::error_code ec;
  return fs::exists(snapshot / "config.json", ec) && fs::exists(snapshot / "generation_config.json", ec) &&
         (fs::exists(snapshot / "model.safetensors", ec) || fs::exists(snapshot / "model.safetensors.index.json", ec));
}

}  // namespace

bool is_transformers_file(const std::string& name) {
  static const char* kNames[] = {"config.json",
                                 "generation_config.json",
                                 "preprocessor_config.json",
                                 "tokenizer.json",
                                 "vocab.json",
                                 "merges.txt",
                                 "added_tokens.json",
                                 "model.safetensors",
                                 "model.safetensors.index.json"};
  for (const char* n : kNames)
    if (name == n) return true;
  // Shards such as model-00001-of-00002.safetensors pass; a name inside a subfolder does not.
  return name.starts_with("model-") && name.ends_with(".safetensors") && name.find('/') == std::string::npos;
}

fs::path transformers_snapshot(const std::string& repository) {
  const fs::path cache = asr::hub_cache_dir();
  const fs::path repo_dir = cache / asr::hub_repo_folder(repository);
  const auto endpoint = asr::Url::parse(asr::hub_endpoint_text());
  if (!endpoint) throw std::runtime_error("HF_ENDPOINT is not an address");
  auto at = [&](const std::string& path) {
    asr::Url url = *endpoint;
    // A bare "/" is dropped because `path` brings its own leading slash; an endpoint with a prefix
    // keeps it.
    url.path = (endpoint->path == "/" ? std::string() : endpoint->path) + path;
    return url;
  };

  asr::HttpExchange::Response info;
  try {
    info = ask("GET", at("/api/models/" + repository + "/revision/main"));
  } catch (const std::runtime_error&) {
    // Offline: a complete snapshot in the cache serves, as huggingface_hub does.
    const auto ref = read_ref(repo_dir);
    if (!ref.empty() && complete_snapshot(repo_dir / "snapshots" / ref)) return repo_dir / "snapshots" / ref;
    throw;
  }
  if (info.status != 200)
    throw std::runtime_error("hub answered " + std::to_string(info.status) + " for " + repository);
  const auto j = nlohmann::json::parse(info.body);
  const std::string commit = j.at("sha").get<std::string>();
  // The commit becomes a folder name and part of a URL, so only 40 lowercase hex digits are
  // accepted.
  if (commit.size() != 40 || commit.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw std::runtime_error("odd revision from the hub: " + commit);
  std::vector<std::string> names;
  bool single = false;
  for (const auto& s : j.at("siblings")) {
    const auto name = s.at("rfilename").get<std::string>();
    if (is_transformers_file(name)) names.push_back(name);
    single = single || name == "model.safetensors";
  }
  // One safetensors file when the repository has it; otherwise the shards and their index.
  if (single)
    std::erase_if(names, [](const std::string& n) {
      // Drops model-00001-of-00002.safetensors and model.safetensors.index.json, but keeps
      // config.json and the single file.
      return n != "model.safetensors" && n.starts_with("model") && n.find("safetensors") != std::string::npos;
    });
  const fs::path snapshot = repo_dir / "snapshots" / commit;
  if (!complete(snapshot, names)) {
    asr::DownloadOptions options;
    options.stall_timeout = std::chrono::milliseconds(120000);
    asr::ProgressMeter meter(repository, {});
    for (const auto& name : names) {
      // Files linked by an interrupted run are kept, so only the rest are asked for.
      if (fs::exists(snapshot / name)) continue;
      const auto url = at("/" + repository + "/resolve/" + commit + "/" + name);
      const auto head_answer = ask("HEAD", url);
      // A redirect status is a valid answer here: it is followed below.
      if (head_answer.status >= 400)
        throw std::runtime_error("hub answered " + std::to_string(head_answer.status) + " for " + name);
      const auto head = asr::read_hub_file_head(head_answer, name);
      asr::BlobTarget target;
      target.model = repository;
      target.file = name;
      target.repository = repository;
      target.url = url;
      if (head.redirect) {
        // The location may be relative, hence resolved against the address that was asked.
        const auto next = url.resolve(head.location);
        if (!next) throw std::runtime_error("redirect without a target for " + name);
        target.url = *next;
      }
      target.partial = repo_dir / "blobs" / (head.etag + ".incomplete");
      target.destination = repo_dir / "blobs" / head.etag;
      target.expected_size = head.size;
      // A 64-digit etag is a SHA-256; otherwise it is checked as git's SHA-1 of the blob.
      target.check = head.etag.size() == 64 ? asr::BlobTarget::Check::kSha256 : asr::BlobTarget::Check::kGitBlobSha1;
      target.expected_hash = head.etag;
      fs::create_directories(repo_dir / "blobs");
      // A blob already present, perhaps from another commit, is linked without a download.
      if (!fs::exists(target.destination)) asr::fetch_blob(target, options, meter);
      fs::create_directories(snapshot);
      std::error_code ec;
      // A dangling link looks absent to exists() but still holds the name, and create_symlink
      // would fail on it.
      fs::remove(snapshot / name, ec);
      // The target is relative to snapshots/<commit>, two levels below the repository folder, so
      // the cache can be moved whole.
      fs::create_symlink(fs::path("..") / ".." / "blobs" / head.etag, snapshot / name);
    }
  }
  fs::create_directories(repo_dir / "refs");
  // If a download throws, this is not reached and the ref keeps naming the earlier commit.
  if (read_ref(repo_dir) != commit) {
    std::ofstream(repo_dir / "refs" / "main", std::ios::trunc) << commit;
  }
  return snapshot;
}

}  // namespace hub_test
