#include "kelvaro_pro/core/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>

namespace kelvaro_pro::core {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

std::once_flag g_global_init_once;
CURLcode g_global_init_result = CURLE_OK;

bool ensure_global_init() {
  std::call_once(g_global_init_once, [] { g_global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return g_global_init_result == CURLE_OK;
}

// Per-request bookkeeping shared with the libcurl callbacks.
struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  std::chrono::milliseconds read_timeout{};
  std::size_t max_body_bytes = 0;
  bool too_large = false;  // the body outgrew max_body_bytes
  bool waiting = false;    // the request is out; the read guard is running
  bool stalled = false;    // the read guard ended the transfer
  bool cancelled = false;  // a stop was requested
  std::stop_token stop;
  Clock::time_point last_activity{};

  void mark_activity() {
    waiting = true;
    last_activity = Clock::now();
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (size * count > transfer->max_body_bytes - transfer->body.size()) {
    transfer->too_large = true;
    return 0;  // CURLE_WRITE_ERROR: nothing more is read
  }
  transfer->body.append(data, size * count);
  transfer->mark_activity();
  return size * count;
}

size_t on_header(char* /*data*/, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->mark_activity();
  return size * count;
}

// Called by libcurl at least once a second while a transfer is alive. Ends
// the transfer once nothing has arrived for read_timeout after the request
// went out; the connection phase is bounded by CURLOPT_CONNECTTIMEOUT_MS.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->stop.stop_requested()) {
    transfer->cancelled = true;
    return 1;  // CURLE_ABORTED_BY_CALLBACK
  }
  if (!transfer->waiting) {
    curl_off_t pretransfer_us = 0;
    curl_off_t request_bytes = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
    curl_easy_getinfo(transfer->handle, CURLINFO_REQUEST_SIZE, &request_bytes);
    if (pretransfer_us > 0 || request_bytes > 0) transfer->mark_activity();
    return 0;
  }
  if (Clock::now() - transfer->last_activity >= transfer->read_timeout) {
    transfer->stalled = true;
    return 1;  // CURLE_ABORTED_BY_CALLBACK
  }
  return 0;
}

std::string error_kind(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "timeout";
    case CURLE_ABORTED_BY_CALLBACK: return transfer.cancelled ? "cancelled" : transfer.stalled ? "timeout" : "request";
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(transfer.handle, CURLINFO_OS_ERRNO, &os_error);
      return os_error == ECONNREFUSED ? "refused" : "connection";
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "connection";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return "tls";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return "transfer";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "url";
    default: return "request";
  }
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; brackets kept for IPv6 literals
};

// Splits "scheme://host[:port][/...]" strictly enough for the allow rule.
bool split_url(std::string_view url, UrlParts& parts) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) return false;  // no blanks, controls or raw non-ASCII
  }
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  parts.scheme = lower_ascii(url.substr(0, sep));
  const std::string_view rest = url.substr(sep + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;

  std::string_view host;
  std::string_view after_host;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    after_host = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  }
  if (host.empty() || host == "[]") return false;
  if (!after_host.empty()) {
    if (after_host.front() != ':' || after_host.size() == 1) return false;
    for (unsigned char c : after_host.substr(1)) {
      if (!std::isdigit(c)) return false;
    }
  }
  parts.host = lower_ascii(host);
  return true;
}

bool is_loopback_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

bool HttpClient::is_allowed_url(std::string_view url) {
  UrlParts parts;
  if (!split_url(url, parts)) return false;
  if (parts.scheme == "https") return true;
  return parts.scheme == "http" && is_loopback_host(parts.host);
}

HttpClient::Response HttpClient::get(const std::string& url, const Options& options) {
  Response response;
  UrlParts parts;
  if (!split_url(url, parts) || !is_allowed_url(url)) {
    response.error = "url";
    return response;
  }
  if (!ensure_global_init()) {
    response.error = "request";
    return response;
  }
  CurlEasy handle(curl_easy_init());
  if (!handle) {
    response.error = "request";
    return response;
  }
  CurlSlist headers(curl_slist_append(nullptr, ("User-Agent: " + options.user_agent).c_str()));
  if (!headers) {
    response.error = "request";
    return response;
  }

  Transfer transfer;
  transfer.handle = handle.get();
  transfer.read_timeout = options.read_timeout;
  transfer.max_body_bytes = options.max_body_bytes;
  transfer.stop = options.stop;

  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);  // send the path exactly as built
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // An announced length over the bound ends the transfer before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  if (is_loopback_host(parts.host)) {
    // A local server is reached directly, never through a configured proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    response.error = transfer.too_large || code == CURLE_FILESIZE_EXCEEDED ? "too_large" : error_kind(code, transfer);
    return response;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

HttpClient::Response HttpClient::get(const std::string& url) { return get(url, Options{}); }

}  // namespace kelvaro_pro::core
