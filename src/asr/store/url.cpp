/*
 * Splits http(s) addresses into lower-cased scheme and host, port and path, and puts them back
 * together. Parsing is strict and gives nullopt instead of repairing bad input, so the origin and
 * loopback checks can compare fields directly. Resolving a redirect goes back through parse when
 * the location names a host, and otherwise replaces just the path of a copy.
 */
#include "asr/store/url.h"

#include <algorithm>
#include <cctype>

namespace asr {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // Refuses spaces, control characters and non-ASCII bytes, so a line break can never get into the
  // host or path.
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  const std::string_view rest = text.substr(sep + 3);
  const auto path_start = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, path_start);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host;
  std::string_view after;
  // An IPv6 literal has colons of its own, so the port is looked for after the bracket:
  // "[::1]:8080" gives host "[::1]" and the rest ":8080".
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    after = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    after = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  }
  if (host.empty() || host == "[]") return std::nullopt;
  url.host = lower(host);
  url.port = url.scheme == "https" ? 443 : 80;
  if (!after.empty()) {
    // Six characters are the colon and five digits, which keeps the sum below within an int:
    // ":8080" gives 8080, while ":99999" gets through here and is refused by the range check.
    if (after.front() != ':' || after.size() == 1 || after.size() > 6) return std::nullopt;
    int port = 0;
    for (unsigned char c : after.substr(1)) {
      if (!std::isdigit(c)) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) return std::nullopt;
    url.port = port;
  }
  if (path_start == std::string_view::npos) {
    url.path = "/";
  } else {
    std::string_view path = rest.substr(path_start);
    // The fragment is dropped and the path made to start with '/': "?q=1" straight after the host
    // becomes "/?q=1", and a lone "#top" becomes "/".
    path = path.substr(0, path.find('#'));
    url.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  }
  return url;
}

std::string Url::text() const {
  const bool default_port = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  return scheme + "://" + host + (default_port ? "" : ":" + std::to_string(port)) + path;
}

bool Url::is_loopback() const { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

std::optional<Url> Url::resolve(std::string_view location) const {
  if (location.find("://") != std::string_view::npos) return parse(location);
  if (location.starts_with("//")) return parse(scheme + ":" + std::string(location));
  // A fragment names a place inside the document; it is never part of the request.
  location = location.substr(0, location.find('#'));
  Url out = *this;
  if (location.starts_with("/")) {
    out.path = std::string(location);
  } else {
    // The query is cut first because it may contain '/', which would mislead the search for the
    // last folder: "c" against "/a/b?x=/y" gives "/a/c".
    const std::string base = path.substr(0, path.find('?'));
    out.path = base.substr(0, base.rfind('/') + 1) + std::string(location);
  }
  // These paths did not go through parse, so its character rule is applied again here.
  for (unsigned char c : out.path)
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  return out;
}

}  // namespace asr
