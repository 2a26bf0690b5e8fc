// The timestamp readers and writers outside the interface: short timestamps of numeric text
// (as project files and transcripts may store times) and of any double, and the subtitle
// timestamps. The editor's timed-line reader has a target of its own.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "kelvaro_pro/core/exporters.h"

namespace kp = kelvaro_pro::core;

namespace {

[[noreturn]] void fail(const char* what, const std::string& value) {
  std::fprintf(stderr, "timestamps fuzzer: %s: %s\n", what, value.c_str());
  std::abort();
}

// "MM:SS" or "H...H:MM:SS" with two-digit minutes and seconds below 60.
void check_short(const std::string& s) {
  const auto colon = s.rfind(':');
  if (colon == std::string::npos || s.size() - colon != 3) fail("malformed short timestamp", s);
  const int sec = (s[colon + 1] - '0') * 10 + (s[colon + 2] - '0');
  if (sec < 0 || sec > 59) fail("seconds out of range", s);
}

void check_all(double seconds) {
  try {
    check_short(kp::format_timestamp(seconds, false));
    check_short(kp::format_timestamp(seconds, true));
  } catch (const std::invalid_argument&) {
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15)
      fail("an ordinary time was refused", std::to_string(seconds));
  }
  try {
    const std::string srt = kp::format_srt_timestamp(seconds);
    if (srt.size() < 12 || srt[srt.size() - 4] != ',') fail("malformed SRT timestamp", srt);
    const std::string vtt = kp::format_vtt_timestamp(seconds);
    if (vtt.size() != srt.size() || vtt[vtt.size() - 4] != '.') fail("malformed WebVTT timestamp", vtt);
  } catch (const std::invalid_argument&) {
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e12)
      fail("an ordinary time was refused", std::to_string(seconds));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vp_fuzz::as_text(data, size);
  try {
    check_short(kp::format_timestamp(text, size % 2 == 0));
  } catch (const std::invalid_argument&) {}
  if (size >= sizeof(double)) {
    double seconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    check_all(seconds);
  }
  return 0;
}
