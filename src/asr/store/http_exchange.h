#pragma once
// One HTTP request over libcurl, redirects not followed (the caller decides about every hop).
// Certificates are verified against the system store, or the bundle named by REQUESTS_CA_BUNDLE,
// CURL_CA_BUNDLE or SSL_CERT_FILE (SSL_CERT_DIR for a folder); proxies come from the usual
// environment variables (https_proxy, HTTPS_PROXY, http_proxy, ALL_PROXY, NO_PROXY), except for a
// loopback host, which is reached directly.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "asr/store/url.h"

namespace asr {

class HttpExchange {
 public:
  HttpExchange() = delete;

  struct Options {
    // Bound on name resolution, TCP connect and TLS handshake together.
    std::chrono::milliseconds connect_timeout{10000};
    // Longest time without a byte from the server, from the start of the request.
    std::chrono::milliseconds stall_timeout{30000};
  };

  enum class Failure { kNone, kConnect, kTimeout, kTls, kTransfer, kOther };

  struct Response {
    Failure failure = Failure::kNone;
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case; the last value wins
    std::string body;                            // the body of answers not given to the sink (at most 64 KiB)
    std::string header(const std::string& lower_name) const {
      const auto it = headers.find(lower_name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  // Given the body of 200 and 206 answers piece by piece, with the answer's head. May throw: the
  // transfer stops and perform() rethrows.
  using BodySink = std::function<void(const Response& head, const char* data, std::size_t size)>;
  // Called at least once a second while the request runs. May throw, as the sink.
  using Tick = std::function<void()>;

  struct Request {
    std::string method = "GET";  // "GET" or "HEAD"
    Url url;
    std::vector<std::string> headers;  // "Name: value" lines
  };

  // Never throws for network or HTTP failures (they are in the Response); rethrows what the sink
  // or the tick threw.
  static Response perform(const Request& request, const Options& options, const BodySink& sink, const Tick& tick);
};

}  // namespace asr
