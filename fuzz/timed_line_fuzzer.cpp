// The editor's timed-line reader ("[00:05 - 00:09] text"), over any text the editor may hold:
// the input as UTF-8. The three readers must agree with each other, and a time is never negative.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QString>

#include "kelvaro_pro/ui/tabs/timed_line.h"

namespace tl = kelvaro_pro::ui::timed_line;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "timed line fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (tl::to_seconds(line) < 0) fail("a negative time");
  const auto seek = tl::seek_time(line);
  const auto range = tl::time_range(line);
  const auto whole = tl::whole_line(line);
  if (seek && *seek < 0) fail("a negative seek time");
  if (range && (range->first < 0 || range->second < 0)) fail("a negative range");
  if (range && !seek) fail("a complete range but no seek time");
  if (whole) {
    if (!range || range->first != whole->start || range->second != whole->end)
      fail("a whole timed line whose range the range reader does not find first");
    if (whole->text.size() > line.size()) fail("a text longer than its line");
    if (!line.endsWith(whole->text)) fail("a text that is not the end of its line");
  }
  return 0;
}
