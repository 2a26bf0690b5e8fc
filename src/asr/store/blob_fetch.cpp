#include "asr/store/blob_fetch.h"

#include <cstdlib>

#include "asr/store/digest.h"
#include "asr/store/download_messages.h"
#include "asr/store/http_exchange.h"
#include "platform/files.h"

namespace asr {

namespace {

namespace msg = download_messages;

constexpr int kMaxRedirects = 10;

struct DiskFull {};

class AppendFile {
 public:
  explicit AppendFile(const std::filesystem::path& path) : path_(path) {}

  void truncate() {
    file_.close();
    std::error_code ec;
    file_ = platform::open_file(path_, platform::OpenMode::kWriteTruncate, ec);
    if (ec) throw std::runtime_error("open");
  }
  void write(const char* data, std::size_t size) {
    if (!file_.valid()) {
      std::error_code ec;
      file_ = platform::open_file(path_, platform::OpenMode::kAppend, ec);
      if (ec) throw std::runtime_error("open");
    }
    const std::error_code ec = platform::write_all(file_, data, size);
    if (platform::is_disk_full(ec)) throw DiskFull{};
    if (ec) throw std::runtime_error("write");
  }
  void close() {
    if (platform::is_disk_full(file_.close())) throw DiskFull{};
  }

 private:
  std::filesystem::path path_;
  platform::FileHandle file_;
};

std::uint64_t size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Start offset of a "bytes START-END/TOTAL" Content-Range.
std::optional<std::uint64_t> range_start(const std::string& content_range) {
  if (!content_range.starts_with("bytes ")) return std::nullopt;
  char* end = nullptr;
  const auto value = std::strtoull(content_range.c_str() + 6, &end, 10);
  if (end == content_range.c_str() + 6 || *end != '-') return std::nullopt;
  return value;
}

void verify_and_publish(const BlobTarget& target) {
  const auto size = size_of(target.partial);
  const bool size_ok = target.expected_size == 0 || size == target.expected_size;
  bool hash_ok = false;
  if (size_ok) {
    const std::string actual = target.check == BlobTarget::Check::kSha256
                                   ? Digest::sha256_of_file(target.partial)
                                   : Digest::git_blob_sha1_of_file(target.partial);
    hash_ok = actual == target.expected_hash;
  }
  std::error_code ec;
  if (!size_ok || !hash_ok) {
    std::filesystem::remove(target.partial, ec);
    throw msg::checksum(target.model, target.file);
  }
  std::filesystem::rename(target.partial, target.destination, ec);
  if (ec) throw msg::cache_not_writable(target.model, target.destination);
}

// Length of the whole file from "bytes S-E/TOTAL", else from Content-Length plus the offset.
std::uint64_t announced_total(const HttpExchange::Response& head, std::uint64_t offset) {
  const auto range = head.header("content-range");
  if (const auto slash = range.rfind('/'); slash != std::string::npos && head.status == 206)
    return std::strtoull(range.c_str() + slash + 1, nullptr, 10);
  const auto length = head.header("content-length");
  if (length.empty()) return 0;
  return std::strtoull(length.c_str(), nullptr, 10) + (head.status == 206 ? offset : 0);
}

}  // namespace

std::uint64_t free_disk_space(std::filesystem::path dir) {
  while (!dir.empty()) {
    std::error_code ec;
    const auto space = std::filesystem::space(dir, ec);
    if (!ec) return space.available;
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return UINT64_MAX;
}

void fetch_blob(const BlobTarget& target, const DownloadOptions& options, ProgressMeter& meter) {
  const HttpExchange::Options http{options.connect_timeout, options.stall_timeout};
  std::error_code ec;
  std::filesystem::create_directories(target.partial.parent_path(), ec);
  if (ec) throw msg::cache_not_writable(target.model, target.partial.parent_path());

  for (int attempt = 0;; ++attempt) {
    std::uint64_t have = size_of(target.partial);
    if (target.expected_size > 0 && have > target.expected_size) {
      std::filesystem::remove(target.partial, ec);
      meter.take_back(have);
      have = 0;
    }
    if (target.expected_size > 0 && have == target.expected_size) break;

    AppendFile file(target.partial);
    std::uint64_t written = 0;
    Url url = target.url;
    HttpExchange::Response response;
    for (int hop = 0;; ++hop) {
      HttpExchange::Request request;
      request.url = url;
      request.headers.push_back("User-Agent: vocalune-pro/1.0");
      request.headers.push_back("Accept-Encoding: identity");
      if (!target.authorization.empty() && target.credential_origin && url.same_origin(*target.credential_origin))
        request.headers.push_back(target.authorization);
      if (have > 0) request.headers.push_back("Range: bytes=" + std::to_string(have) + "-");
      bool started = false;
      const auto sink = [&](const HttpExchange::Response& head, const char* data, std::size_t size) {
        if (!started) {
          started = true;
          const auto start = range_start(head.header("content-range"));
          if (have > 0 && (head.status == 200 || !start || *start != have)) {
            // The server sent the whole file (or another piece): begin again from zero.
            file.truncate();
            meter.take_back(have);
            have = 0;
          }
          if (target.expected_size == 0) {
            // Size known only now: the meter's total and the room on the disk follow it.
            const auto total = announced_total(head, have);
            if (total > 0) {
              meter.set_total(total);
              const auto available = free_disk_space(target.partial.parent_path());
              const auto needed = total - std::min(total, have) + options.free_space_margin;
              if (available != UINT64_MAX && available < needed)
                throw msg::disk_full(target.model, target.partial.parent_path(), needed, available);
            }
          }
        }
        file.write(data, size);
        written += size;
        meter.add(size);
      };
      try {
        response = HttpExchange::perform(request, http, sink, [&] { meter.tick(); });
        file.close();
      } catch (const DiskFull&) {
        throw msg::disk_full_while_writing(target.model, target.partial.parent_path());
      } catch (const std::runtime_error& e) {
        if (dynamic_cast<const ModelDownloadError*>(&e)) throw;
        if (std::string_view(e.what()) == "open" || std::string_view(e.what()) == "write")
          throw msg::cache_not_writable(target.model, target.partial);
        throw;
      }
      if (response.failure != HttpExchange::Failure::kNone || !is_redirect(response.status)) break;
      const auto location = response.header("location");
      const auto next = url.resolve(location);
      if (location.empty() || !next) throw msg::bad_answer(target.model, url.host, "redirecionamento sem destino");
      if (!next->is_allowed()) throw msg::refused_address(target.model, next->scheme + "://" + next->host);
      if (hop + 1 >= kMaxRedirects) throw msg::bad_answer(target.model, url.host, "redirecionamentos demais");
      url = *next;
    }
    if (response.failure == HttpExchange::Failure::kNone) {
      if (response.status == 416 && have > 0) {
        // Nothing past what we hold: either it is all here (checked below) or the partial file
        // belongs to something else.
        if (target.expected_size == 0 || have == target.expected_size) break;
        std::filesystem::remove(target.partial, ec);
        meter.take_back(have);
        continue;
      }
      if (response.status != 200 && response.status != 206)
        throw msg::http_status(target.model, url.host, response.status, target.repository);
      const auto now = size_of(target.partial);
      if (target.expected_size == 0 || now >= target.expected_size) break;
      // The answer ended early without an error: treat as a cut connection.
      response.failure = HttpExchange::Failure::kTransfer;
    }
    const bool transient =
        response.failure == HttpExchange::Failure::kTransfer || response.failure == HttpExchange::Failure::kTimeout;
    if (!transient || written == 0 || attempt >= options.retries)
      throw msg::network(target.model, url.host, response.failure, options.stall_timeout);
  }
  verify_and_publish(target);
}

}  // namespace asr
