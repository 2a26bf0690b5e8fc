#pragma once
// The parts of an absolute http(s) URL that the download rules look at, and how a Location
// header is resolved against the URL it answered.

#include <optional>
#include <string>
#include <string_view>

namespace asr {

struct Url {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; brackets kept for IPv6 literals
  int port = 0;        // explicit or the scheme's default
  std::string path;    // from the first '/', with the query; "/" when absent

  // nullopt for anything but an absolute http(s) URL with a host and no user information.
  static std::optional<Url> parse(std::string_view text);

  std::string text() const;
  bool is_loopback() const;  // 127.0.0.1, localhost or [::1]
  // https anywhere; plain http only to a loopback host.
  bool is_allowed() const { return scheme == "https" || (scheme == "http" && is_loopback()); }
  // Same scheme, host and port: where credentials may be sent.
  bool same_origin(const Url& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
  // `location` resolved against this URL (absolute, scheme-relative "//host/..." or a path).
  std::optional<Url> resolve(std::string_view location) const;
};

}  // namespace asr
