// Addresses from the hub's answers: a URL, and the Location header of a redirect resolved
// against it. The input is the URL, then optionally kFileSeparator and the Location value. A URL
// that parses must read back the same from its own text, and whatever a redirect resolves to
// must be a URL that parses.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asr/store/url.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "hub url fuzzer: %s\n", what);
  std::abort();
}

bool same(const asr::Url& a, const asr::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = vp_fuzz::split_files(vp_fuzz::as_text(data, size));
  const auto url = asr::Url::parse(parts[0]);
  if (!url) return 0;
  const auto again = asr::Url::parse(url->text());
  if (!again || !same(*again, *url)) fail("a parsed URL does not read back from its own text");
  (void)url->is_loopback();
  (void)url->is_allowed();
  if (parts.size() > 1) {
    if (const auto target = url->resolve(parts[1])) {
      const auto reparsed = asr::Url::parse(target->text());
      if (!reparsed || !same(*reparsed, *target)) fail("a resolved Location does not read back from its text");
    }
  }
  return 0;
}
