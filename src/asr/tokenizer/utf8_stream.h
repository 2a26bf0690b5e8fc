#pragma once
// Incremental UTF-8 assembly: bytes arrive token by token; complete characters come out, a
// character whose bytes are still incomplete is held back until its remaining bytes arrive.

#include <string>

namespace asr {

class Utf8Stream {
 public:
  // Appends bytes and returns the text that is complete so far. Ill-formed bytes that can
  // never become a character are returned as U+FFFD.
  std::string push(const std::string& bytes);
  // Whatever is still held back, repaired (an incomplete character becomes U+FFFD).
  std::string flush();
  bool has_pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace asr
