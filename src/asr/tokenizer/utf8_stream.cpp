#include "asr/tokenizer/utf8_stream.h"

#include "asr/tokenizer/tokenizer.h"

namespace asr {
namespace {

// Number of bytes at the end of `s` that form the start of a character still missing bytes
// (0 when the text ends on a character boundary or on bytes that can never complete).
size_t incomplete_tail(const std::string& s) {
  const size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t needed = 1;
    if (c >= 0xC2 && c <= 0xDF)
      needed = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      needed = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      needed = 4;
    if (needed <= back) return 0;
    // The held bytes must still be a valid beginning; otherwise let the repair handle them.
    if (back >= 2) {
      const auto c2 = static_cast<unsigned char>(s[n - back + 1]);
      const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      if (c2 < lo || c2 > hi) return 0;
    }
    return back;
  }
  return 0;
}

}  // namespace

std::string Utf8Stream::push(const std::string& bytes) {
  pending_ += bytes;
  const size_t hold = incomplete_tail(pending_);
  std::string ready = pending_.substr(0, pending_.size() - hold);
  pending_.erase(0, pending_.size() - hold);
  return Tokenizer::to_valid_utf8(ready);
}

std::string Utf8Stream::flush() {
  std::string out = Tokenizer::to_valid_utf8(pending_);
  pending_.clear();
  return out;
}

}  // namespace asr
