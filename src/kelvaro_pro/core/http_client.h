#pragma once
// A small blocking HTTP(S) GET client over libcurl, used by the online
// translator. One easy handle per request; the handle and the header list are
// owned by RAII wrappers inside the implementation.
//
// Safety rules enforced here, whatever the caller passes:
//   * https:// URLs are always allowed, with peer and host verification on;
//   * plain http:// is allowed only for loopback hosts (127.0.0.1, localhost,
//     [::1]), so local test servers can stand in for the real services;
//   * redirects are not followed (a 3xx is reported as an error status).

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvaro_pro::core {

class HttpClient {
 public:
  HttpClient() = delete;

  struct Options {
    std::string user_agent = "Mozilla/5.0 (X11; Linux x86_64)";
    // Bound on name resolution, TCP connect and TLS handshake together.
    std::chrono::milliseconds connect_timeout{4000};
    // Once the request is under way: longest wait without receiving any byte.
    // A slow answer that keeps flowing is never cut.
    std::chrono::milliseconds read_timeout{4000};
    // Bound on the whole request, connection included; zero for none.
    std::chrono::milliseconds total_timeout{0};
    // Once a stop is requested, the transfer ends (within about a second) with the
    // error "cancelled".
    std::stop_token stop;
    // Largest response body accepted; a larger one (announced or as it arrives) ends the
    // transfer with the error "too_large".
    std::size_t max_body_bytes = 4 * 1024 * 1024;
  };

  // What a request produced. `error` is empty when an HTTP answer arrived
  // (whatever its status); otherwise it names the failure in one word:
  // "timeout", "refused" (nothing listens at the address), "connection" (the
  // host cannot be resolved or reached), "tls", "transfer", "too_large",
  // "cancelled", "url" or "request".
  struct Response {
    std::string error;
    long status = 0;
    std::string body;

    bool ok() const { return error.empty() && status >= 200 && status < 300; }
  };

  // Performs one GET. Never throws for network or HTTP problems; they are
  // reported through Response::error and Response::status.
  static Response get(const std::string& url, const Options& options);
  static Response get(const std::string& url);

  // True when `url` is an absolute https:// URL with a host, or an http:// URL
  // whose host is a loopback name (127.0.0.1, localhost, [::1]). User
  // information ("user@host") is never accepted.
  static bool is_allowed_url(std::string_view url);
};

}  // namespace kelvaro_pro::core
