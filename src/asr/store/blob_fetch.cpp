#include "asr/store/blob_fetch.h"

#include <cctype>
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

bool hash_matches(const BlobTarget& target) {
  const auto size = size_of(target.partial);
  if (target.expected_size != 0 && size != target.expected_size) return false;
  const std::string actual = target.check == BlobTarget::Check::kSha256 ? Digest::sha256_of_file(target.partial)
                                                                        : Digest::git_blob_sha1_of_file(target.partial);
  return actual == target.expected_hash;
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

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An answer whose bytes cannot be kept; `reason` is the Portuguese reason for the error message.
struct Untrusted {
  std::string reason;
};

// How often the free room on the disk is looked at while a file is written.
constexpr std::uint64_t kSpaceCheckEvery = 64ull << 20;

// Fills the partial file until it holds the whole file (as far as the answers tell), resuming
// after cut connections and stalls. Throws Untrusted, ModelDownloadError or what the progress
// callback threw. `host` is set to the host that answered last.
void transfer(const BlobTarget& target, const DownloadOptions& options, ProgressMeter& meter, std::string& host) {
  const HttpExchange::Options http{options.connect_timeout, options.stall_timeout};
  std::error_code ec;
  bool size_learned = false;
  for (int attempt = 0;; ++attempt) {
    std::uint64_t have = size_of(target.partial);
    if (target.expected_size > 0 && have > target.expected_size) {
      std::filesystem::remove(target.partial, ec);
      meter.take_back(have);
      have = 0;
    }
    if (target.expected_size > 0 && have == target.expected_size) return;

    AppendFile file(target.partial);
    std::uint64_t written = 0;
    std::uint64_t next_space_check = kSpaceCheckEvery;
    Url url = target.url;
    HttpExchange::Response response;
    for (int hop = 0;; ++hop) {
      host = url.host;
      HttpExchange::Request request;
      request.url = url;
      request.headers.push_back("User-Agent: vocalune-pro/1.0");
      request.headers.push_back("Accept-Encoding: identity");
      if (!target.authorization.empty() && target.credential_origin && url.same_origin(*target.credential_origin))
        request.headers.push_back(target.authorization);
      if (have > 0) request.headers.push_back("Range: bytes=" + std::to_string(have) + "-");
      bool started = false;
      std::uint64_t limit = 0;  // the file's length; 0: not known
      const auto sink = [&](const HttpExchange::Response& head, const char* data, std::size_t size) {
        if (!started) {
          started = true;
          const std::string encoding = lower(head.header("content-encoding"));
          if (!encoding.empty() && encoding != "identity")
            throw Untrusted{"o arquivo " + target.file + " veio codificado (Content-Encoding: " + encoding + ")"};
          if (head.status == 206) {
            const auto start = range_start(head.header("content-range"));
            if (!start || *start != have)
              throw Untrusted{"a resposta parcial de " + target.file + " não começa no byte pedido"};
          } else if (have > 0) {
            // The server sent the whole file: begin again from zero.
            file.truncate();
            meter.take_back(have);
            have = 0;
          }
          const auto total = announced_total(head, have);
          if (target.expected_size > 0 && total > 0 && total != target.expected_size)
            throw Untrusted{"o tamanho de " + target.file + " na resposta (" + std::to_string(total) +
                            " bytes) não é o anunciado (" + std::to_string(target.expected_size) + " bytes)"};
          limit = target.expected_size > 0 ? target.expected_size : total > 0 ? total : target.max_size;
          if (target.expected_size == 0 && total > 0 && !size_learned) {
            // Size known only now: the meter's total and the room on the disk follow it.
            size_learned = true;
            meter.learn_size(total);
            const auto available = free_disk_space(target.partial.parent_path());
            const auto needed = total - std::min(total, have) + options.free_space_margin;
            if (available != UINT64_MAX && available < needed)
              throw msg::disk_full(target.model, target.partial.parent_path(), needed, available);
          }
        }
        if (limit > 0 && have + written + size > limit) {
          const std::string announced = target.expected_size > 0 ? " anunciados" : "";
          throw Untrusted{"o servidor enviou mais bytes de " + target.file + " do que os " + std::to_string(limit) +
                          announced};
        }
        file.write(data, size);
        written += size;
        meter.add(size);
        if (written >= next_space_check) {
          // An answer without a length is bounded by the room the download must leave free.
          next_space_check += kSpaceCheckEvery;
          const auto available = free_disk_space(target.partial.parent_path());
          if (available != UINT64_MAX && available < options.free_space_margin / 2) throw DiskFull{};
        }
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
        // Nothing past what we hold: either it is all here (checked by the caller) or the
        // partial file belongs to something else.
        if (target.expected_size == 0 || have == target.expected_size) return;
        throw Untrusted{"o servidor não reconhece o trecho já baixado de " + target.file};
      }
      if (response.status != 200 && response.status != 206)
        throw msg::http_status(target.model, url.host, response.status, target.repository, response);
      const auto now = size_of(target.partial);
      if (target.expected_size == 0 || now >= target.expected_size) return;
      // The answer ended early without an error: treat as a cut connection.
      response.failure = HttpExchange::Failure::kTransfer;
    }
    const bool transient =
        response.failure == HttpExchange::Failure::kTransfer || response.failure == HttpExchange::Failure::kTimeout;
    if (!transient || written == 0 || attempt >= options.retries)
      throw msg::network(target.model, url.host, response.failure, options.stall_timeout);
  }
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
  std::error_code ec;
  std::filesystem::create_directories(target.partial.parent_path(), ec);
  if (ec) throw msg::cache_not_writable(target.model, target.partial.parent_path());
  const auto discard = [&] {
    meter.take_back(size_of(target.partial));
    std::filesystem::remove(target.partial, ec);
  };
  // Once the partial file has been thrown away, the file is fetched again from its first byte;
  // a second failure ends the download.
  for (bool from_zero = false;; from_zero = true) {
    std::string host = target.url.host;
    try {
      transfer(target, options, meter, host);
    } catch (const Untrusted& untrusted) {
      discard();
      if (from_zero) throw msg::bad_answer(target.model, host, untrusted.reason);
      continue;
    }
    if (hash_matches(target)) break;
    discard();
    if (from_zero) throw msg::checksum(target.model, target.file);
  }
  std::filesystem::rename(target.partial, target.destination, ec);
  if (ec) throw msg::cache_not_writable(target.model, target.destination);
}

}  // namespace asr
