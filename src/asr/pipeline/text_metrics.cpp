/*
 * Measures and trims UTF-8 text. The two character tests and the stripping walk the string through
 * code_point_at, which hands back a code point and the bytes to advance, and sort the result by
 * fixed ranges. The compression ratio works on the raw bytes instead. No state is shared, so the
 * functions can be called in any order.
 */
#include "asr/pipeline/text_metrics.h"

#include <vector>

#include <zlib.h>

namespace asr {
namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point at byte i of valid UTF-8 and its length.
char32_t code_point_at(const std::string& s, size_t i, size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The length is at least 1 on every path and stays inside the string, so the callers' loops
  // advance and end even on a sequence cut short.
  if (c < 0x80 || i + 1 >= s.size()) {
    len = 1;
    return c;
  }
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    return ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
  }
  if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
    len = 3;
    // The lead byte gives 4 bits and each following byte 6: E2 99 AA becomes 0x2000 + 0x640 + 0x2A
    // = 0x266A, the note ♪.
    return ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
  }
  if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
    len = 4;
    return ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
  }
  len = 1;
  return 0xFFFD;
}

// Punctuation and symbol code points outside ASCII: Latin-1's signs, the general punctuation,
// currency, arrows, mathematical, technical and miscellaneous symbol blocks (music notes among
// them), CJK and full-width punctuation, and the emoji planes' symbols.
bool is_non_word_symbol(char32_t c) {
  // The Latin-1 exceptions are ordinal signs, superscript digits, the micro sign and fractions,
  // which therefore count as word characters.
  return (c >= 0xA0 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 && c != 0xBA &&
          c != 0xBC && c != 0xBD && c != 0xBE) ||
         c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x20A0 && c <= 0x20CF) ||
         (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3020) || c == 0x30FB ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFE50 && c <= 0xFE6F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || c == 0xFFFD ||
         (c >= 0x1D100 && c <= 0x1D1FF) || (c >= 0x1F000 && c <= 0x1FAFF);
}

}  // namespace

// Outside ASCII the test works by exclusion: a code point that is neither white space nor a listed
// symbol counts, so scripts need no tables of their own.
bool has_word_characters(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    const char32_t c = code_point_at(text, i, len);
    i += len;
    if (c < 0x80) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    } else if (!is_space(c) && !is_non_word_symbol(c)) {
      return true;
    }
  }
  return false;
}

bool has_music_symbol(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    const char32_t c = code_point_at(text, i, len);
    i += len;
    if ((c >= 0x2669 && c <= 0x266F) || c == 0x1F3B5 || c == 0x1F3B6 || c == 0x1F3BC) return true;
  }
  return false;
}

double compression_ratio(const std::string& text) {
  // Serves as the buffer's capacity going in; compress2 overwrites it with the compressed size,
  // which the ratio divides by.
  uLongf bound = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> out(bound);
  if (compress2(out.data(), &bound, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return 0.0;
  return static_cast<double>(text.size()) / static_cast<double>(bound);
}

std::string strip_whitespace(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    if (!is_space(code_point_at(text, begin, len))) break;
    begin += len;
  }
  // Moves only past a non-space, so inner blanks are kept and a trailing run is left out: " a b "
  // gives begin 1, end 4 and "a b". Text of white space alone leaves end at begin, an empty
  // result.
  size_t end = begin;
  size_t i = begin;
  while (i < text.size()) {
    size_t len = 0;
    const bool space = is_space(code_point_at(text, i, len));
    i += len;
    if (!space) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace asr
