/*
 * Finds, downloads and deletes model snapshots in the hub cache. download() asks HubSession for
 * the revision's commit and file list and, unless the snapshot already has them all, sends a HEAD
 * request per wanted file to learn its hash and address, fetches the absent blobs under a lock per
 * blob, links them into the snapshot and writes the ref last. Each stage relies on the one before
 * it: a link is made once its blob exists, and the ref once the snapshot has passed its
 * completeness check. One ProgressMeter is shared by the requests, the lock wait and the
 * transfers.
 */
#include "asr/store/hub_model_store.h"

#include <algorithm>
#include <cctype>

#include <fstream>

#include "asr/store/blob_fetch.h"
#include "asr/store/cache_locations.h"
#include "asr/store/download_error.h"
#include "asr/store/download_messages.h"
#include "asr/store/file_lock.h"
#include "asr/store/http_exchange.h"
#include "asr/store/hub_answers.h"
#include "asr/store/model_folder.h"
#include "platform/child_processes.h"
#include "platform/own_process.h"

namespace asr {

namespace {

namespace fs = std::filesystem;
namespace msg = download_messages;

struct RemoteFile {
  std::string name;
  std::string etag;
  std::uint64_t size = 0;
  Url url;
};

// Gives an empty string for a missing ref as well as for one whose text is no safe path component,
// since find_in_cache joins the result to a folder.
std::string read_ref(const fs::path& repo_dir, const std::string& revision) {
  std::ifstream in(repo_dir / "refs" / revision);
  std::string hash;
  if (in) std::getline(in, hash);
  while (!hash.empty() && std::isspace(static_cast<unsigned char>(hash.back()))) hash.pop_back();
  return is_safe_path_component(hash) ? hash : std::string();
}

// Removes "<name>.<pid>.tmp" entries of `dir` whose process no longer runs: what a writer killed
// between making its temporary file or link and renaming it left behind. Those of running
// processes stay (one may be writing right now).
void remove_dead_temporaries(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".tmp")) continue;
    const std::string stem = name.substr(0, name.size() - 4);
    const auto dot = stem.rfind('.');
    // At most nine digits pass, which fit any long, so stol cannot overflow. For "main.1234.tmp"
    // the stem is "main.1234", the dot is at 4 and 9 - 4 = 5 is within 10.
    if (dot == std::string::npos || dot + 1 == stem.size() || stem.size() - dot > 10) continue;
    const std::string digits = stem.substr(dot + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    const long pid = std::stol(digits);
    if (!platform::process_exists(static_cast<platform::ProcessId>(pid))) {
      std::error_code remove_ec;
      fs::remove(entry.path(), remove_ec);
    }
  }
}

void write_atomically(const fs::path& path, const std::string& text) {
  // The temporary sits beside its target so that the rename stays on one file system and a reader
  // meets either the old text or the new. The process id keeps two processes off the same name and
  // lets remove_dead_temporaries tell leftovers from live writes.
  const fs::path tmp = path.string() + "." + std::to_string(platform::current_process_id()) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("write");
  }
  fs::rename(tmp, path);
}

// The answer of one request to the hub, after following the redirects that stay on the hub.
struct HubAnswer {
  HttpExchange::Response response;
  Url url;  // the address that gave it
};

class HubSession {
 public:
  HubSession(std::string model, std::string repository, const DownloadOptions& options, ProgressMeter& meter)
      : model_(std::move(model)), repository_(std::move(repository)), options_(options), meter_(meter) {
    const auto text = hub_endpoint_text();
    const auto endpoint = Url::parse(text);
    if (!endpoint) throw msg::bad_answer(model_, text, "HF_ENDPOINT não é um endereço http(s) válido");
    if (!endpoint->is_allowed()) throw msg::refused_address(model_, text);
    endpoint_ = *endpoint;
    if (const auto token = hub_token(); !token.empty()) authorization_ = "Authorization: Bearer " + token;
  }

  const Url& endpoint() const { return endpoint_; }
  const std::string& authorization() const { return authorization_; }

  // An endpoint path of "/" is dropped to avoid a double slash, while a prefix is kept: "/hub"
  // with "/api/models" gives "/hub/api/models".
  Url at(const std::string& path) const {
    Url url = endpoint_;
    url.path = (endpoint_.path == "/" ? std::string() : endpoint_.path) + path;
    return url;
  }

  // Follows redirects to the same origin that do not already describe a linked file.
  HubAnswer ask(const std::string& method, Url url) {
    for (int hop = 0; hop < 10; ++hop) {
      HttpExchange::Request request;
      request.method = method;
      request.url = url;
      request.headers = {"User-Agent: vocalune-pro/1.0", "Accept-Encoding: identity"};
      // Decided anew for every hop, so this loop sends the token to the endpoint's own origin and
      // nowhere else.
      if (!authorization_.empty() && url.same_origin(endpoint_)) request.headers.push_back(authorization_);
      HubAnswer answer{HttpExchange::perform(request, {options_.connect_timeout, options_.stall_timeout}, {},
                                             [&] { meter_.tick(); }),
                       url};
      const auto& r = answer.response;
      if (r.failure != HttpExchange::Failure::kNone)
        throw msg::network(model_, url.host, r.failure, options_.stall_timeout);
      const bool redirect = r.status == 301 || r.status == 302 || r.status == 307 || r.status == 308;
      // An answer with x-linked-etag already carries the file's hash, which read_hub_file_head
      // needs, so it is returned even though it is a redirect.
      if (!redirect || !r.header("x-linked-etag").empty()) return answer;
      const auto next = url.resolve(r.header("location"));
      if (!next) throw msg::bad_answer(model_, url.host, "redirecionamento sem destino");
      // A redirect off the hub is handed back unfollowed; for a file, download() resolves it again
      // and checks the address before the transfer.
      if (!next->same_origin(endpoint_)) return answer;
      url = *next;
    }
    throw msg::bad_answer(model_, url.host, "redirecionamentos demais");
  }

  void fail_on_status(const HubAnswer& answer) const {
    const long status = answer.response.status;
    if (status >= 200 && status < 400) return;
    // The hub answers 401 for a repository that does not exist as for a gated one; its error
    // code tells them apart.
    const auto code = answer.response.header("x-error-code");
    if (code == "RepoNotFound" || code == "RevisionNotFound" || code == "EntryNotFound")
      throw msg::not_found(model_, answer.url.host + " (" + repository_ + ")");

    throw msg::http_status(model_, answer.url.host, status, repository_, answer.response);
  }

 private:
  std::string model_;
  std::string repository_;
  const DownloadOptions& options_;
  ProgressMeter& meter_;
  Url endpoint_;
  std::string authorization_;
};

std::uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// A file whose size the hub does not announce is not let grow past this (the largest Whisper
// weights are about 6 GB).
constexpr std::uint64_t kLargestUnannouncedFile = 16ull << 30;

void link_atomically(const fs::path& target, const fs::path& link) {
  const fs::path tmp = link.string() + "." + std::to_string(platform::current_process_id()) + ".tmp";
  std::error_code ec;
  // create_symlink fails on an existing name, so a leftover under this same process id has to go
  // first. The rename then replaces whatever link is already there.
  fs::remove(tmp, ec);
  fs::create_symlink(target, tmp);
  fs::rename(tmp, link);
}

bool is_commit(const std::string& revision) {
  return revision.size() == 40 && std::all_of(revision.begin(), revision.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::optional<fs::path> HubModelStore::find_in_cache(const RepositoryId& id) {
  const fs::path repo_dir = hub_cache_dir() / hub_repo_folder(id.repository);
  std::error_code ec;
  if (is_commit(id.revision)) {
    const auto snapshot = repo_dir / "snapshots" / id.revision;
    return complete_model_form(snapshot) ? std::optional(snapshot) : std::nullopt;
  }
  // A ref whose snapshot is incomplete does not end the search: for "main" the scan below still
  // runs.
  if (const auto ref = read_ref(repo_dir, id.revision); !ref.empty()) {
    const auto snapshot = repo_dir / "snapshots" / ref;
    if (complete_model_form(snapshot)) return snapshot;
  }
  if (id.revision != "main") return std::nullopt;
  std::optional<fs::path> only;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(repo_dir / "snapshots", ec)) {
    if (entry.is_directory(ec) && complete_model_form(entry.path())) {
      only = entry.path();
      ++count;
    }
  }
  // With two complete snapshots nothing tells which one "main" means, so neither is returned.
  return count == 1 ? only : std::nullopt;
}

fs::path HubModelStore::download(const std::string& model, const RepositoryId& id, const DownloadOptions& options,
                                 const std::string& source) {
  const std::string& repo = id.repository;
  if (hub_offline()) {
    if (auto cached = find_in_cache(id)) return *cached;
    throw msg::offline_mode(model);
  }

  ProgressMeter meter(model, options.progress);
  meter.set_source(source);
  meter.tick(true);
  HubSession hub(model, repo, options, meter);

  // The commit the revision points to, and the files it holds. Without a connection, a revision
  // already in the cache is used as it is (as huggingface_hub does).
  std::optional<HubAnswer> answer;
  try {
    answer = hub.ask("GET", hub.at("/api/models/" + repo + "/revision/" + id.revision));
  } catch (const ModelDownloadError& e) {
    // Only a missing connection falls back to the cache. An HTTP error status is not thrown by
    // ask() and reaches fail_on_status below instead.
    if (e.kind() != DownloadFailure::kOffline) throw;
    if (auto cached = find_in_cache(id)) return *cached;
    throw;
  }
  const HubAnswer& info = *answer;
  hub.fail_on_status(info);
  HubRevision revision;
  try {
    revision = read_hub_revision(info.response.body);
  } catch (const HubAnswerError& e) {
    throw msg::bad_answer(model, info.url.host, e.what());
  }
  const std::string& commit = revision.commit;
  const auto wanted = files_to_fetch(revision.files);
  if (!wanted) throw msg::not_found(model, info.url.host + " (" + repo + ", model.bin / model.safetensors)");
  const std::vector<std::string>& names = wanted->files;

  const fs::path cache = hub_cache_dir();
  const fs::path repo_dir = cache / hub_repo_folder(repo);
  const fs::path snapshot = repo_dir / "snapshots" / commit;
  std::error_code ec;
  const auto write_ref = [&] {
    if (id.revision == commit) return;
    try {
      fs::create_directories(repo_dir / "refs");
      remove_dead_temporaries(repo_dir / "refs");
      remove_dead_temporaries(snapshot);
      if (read_ref(repo_dir, id.revision) != commit) write_atomically(repo_dir / "refs" / id.revision, commit);
    } catch (const std::exception&) {
      throw msg::cache_not_writable(model, repo_dir / "refs");
    }
  };
  const auto check_complete = [&] {
    // A sharded index that names files the repository does not hold makes no model.
    if (!complete_model_form(snapshot))
      throw msg::bad_answer(model, info.url.host, "os arquivos de " + repo + " não formam um modelo completo");
  };
  bool complete = true;
  // exists() follows links, so a link whose blob is gone counts as missing and leads to a new
  // download.
  for (const auto& name : names) complete = complete && fs::exists(snapshot / name, ec);
  if (complete) {
    // The check comes first so that a ref is never written for a snapshot that failed it.
    check_complete();
    write_ref();
    meter.tick(true);
    return snapshot;
  }

  // Each file's ETag, size and address.
  std::vector<RemoteFile> files;
  for (const auto& name : names) {
    // Files are addressed by commit and not by the revision's name, so a branch that moves
    // meanwhile cannot mix two versions.
    const auto head = hub.ask("HEAD", hub.at("/" + repo + "/resolve/" + commit + "/" + name));
    hub.fail_on_status(head);
    HubFileHead remote;
    try {
      remote = read_hub_file_head(head.response, name);
    } catch (const HubAnswerError& e) {
      throw msg::bad_answer(model, head.url.host, e.what());
    }
    RemoteFile file;
    file.name = name;
    file.etag = remote.etag;
    file.size = remote.size;
    if (remote.redirect) {
      const auto next = head.url.resolve(remote.location);
      if (!next) throw msg::bad_answer(model, head.url.host, "redirecionamento sem destino");
      if (!next->is_allowed()) throw msg::refused_address(model, next->scheme + "://" + next->host);
      file.url = *next;
    } else {
      file.url = head.url;
    }
    files.push_back(std::move(file));
  }

  // Room for what is still missing.
  const fs::path blobs = repo_dir / "blobs";
  std::uint64_t total = 0;
  std::uint64_t have = 0;
  int unknown = 0;
  for (const auto& f : files) {
    // Blobs already in place need no room and are left out of the total. With files of 100 and 50
    // bytes and 30 bytes of the first in a partial file, total is 150, have is 30 and 120 plus the
    // margin must be free.
    if (fs::exists(blobs / f.etag, ec)) continue;
    if (f.size == 0) ++unknown;
    total += f.size;
    // Capping at f.size keeps have from exceeding total, so total - have cannot wrap around; a
    // file of unknown size adds 0 to both.
    have += std::min(f.size, size_or_zero(blobs / (f.etag + ".incomplete")));
  }
  const std::uint64_t available = free_disk_space(blobs);
  if (available != UINT64_MAX && available < total - have + options.free_space_margin)
    throw msg::disk_full(model, cache, total - have + options.free_space_margin, available);
  meter.expect(total, unknown);
  meter.add(have);

  // The blobs, one writer each.
  for (const auto& f : files) {
    const fs::path blob = blobs / f.etag;
    if (fs::exists(blob, ec)) continue;
    const fs::path partial = blobs / (f.etag + ".incomplete");
    const std::uint64_t before = std::min(f.size, size_or_zero(partial));
    // The size taken above can be stale once the lock is held, because another process may have
    // written to the same blob during the wait; the blob and its partial file are therefore looked
    // at again.
    FileLock lock(cache / ".locks" / hub_repo_folder(repo) / (f.etag + ".lock"), [&] {
      meter.set_waiting(true);
      meter.tick();
    });
    meter.set_waiting(false);
    if (fs::exists(blob, ec)) {  // another process finished it while we waited
      // The meter has already been credited with the partial bytes: for a size of 100 and 30
      // counted before, 70 are added.
      meter.add(f.size - before);
      continue;
    }
    // What another process left in the partial file (or took away) since we counted.
    const std::uint64_t now = std::min(f.size, size_or_zero(partial));
    // If 30 bytes were counted and 50 are there now, 20 are added; if 10 are left, 20 are taken
    // back.
    if (now > before)
      meter.add(now - before);
    else
      meter.take_back(before - now);

    BlobTarget target;
    target.model = model;
    target.file = f.name;
    target.repository = repo;
    target.url = f.url;
    // The file's address may be on another origin than the hub, so the origin the authorization
    // belongs to travels with it.
    target.credential_origin = hub.endpoint();
    target.authorization = hub.authorization();
    target.partial = partial;
    target.destination = blob;
    target.expected_size = f.size;
    target.max_size = kLargestUnannouncedFile;
    // read_hub_file_head lets only 64 or 40 digits through, so the other case is a 40-digit git
    // blob hash.
    target.check = f.etag.size() == 64 ? BlobTarget::Check::kSha256 : BlobTarget::Check::kGitBlobSha1;
    target.expected_hash = f.etag;
    fetch_blob(target, options, meter);
  }

  // The snapshot: links to the verified blobs, the file that completes the model last, then the
  // ref.
  try {
    fs::create_directories(snapshot);
    remove_dead_temporaries(snapshot);
    for (const auto& f : files) {
      const fs::path link = snapshot / f.name;
      // A link that resolves is kept; a dangling one, or a plain file of that name, is replaced.
      if (fs::is_symlink(link, ec) && fs::exists(link, ec)) continue;
      // Two steps up from the commit's folder under snapshots is the repository folder. Being
      // relative, the links survive moving the whole cache.
      link_atomically(fs::path("..") / ".." / "blobs" / f.etag, link);
    }
  } catch (const fs::filesystem_error&) {
    throw msg::cache_not_writable(model, snapshot);
  }
  check_complete();
  write_ref();
  meter.tick(true);
  return snapshot;
}

std::vector<fs::path> HubModelStore::remove(const std::string& repository) {
  std::vector<fs::path> removed;
  std::error_code ec;
  for (const auto& dir :
       {hub_cache_dir() / hub_repo_folder(repository), hub_cache_dir() / ".locks" / hub_repo_folder(repository)}) {
    // A folder that is not there is skipped and not listed, so an unknown repository yields an
    // empty result.
    if (!fs::exists(dir, ec)) continue;
    fs::remove_all(dir, ec);
    if (ec) throw std::runtime_error("Não foi possível apagar " + dir.string() + ": " + ec.message());
    removed.push_back(dir);
  }
  return removed;
}

}  // namespace asr
