#pragma once
// Text rules shared by the exporters: white space, line boundaries and numeric text,
// all on UTF-8 strings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvaro_pro/core/utf8.h"

namespace kelvaro_pro::core {

// True for the Unicode white space that trimming removes: U+0009-000D, U+001C-001F, blank,
// U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t cp);

// The text without leading and trailing Unicode white space.
std::string_view strip_unicode_space(std::string_view text);

// Splits at every line boundary: LF, CR, CR LF, VT, FF, U+001C-001E, U+0085, U+2028, U+2029.
// A boundary at the very end starts no further line; the empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text);

// Reads numeric text the way a float conversion of text does: blanks around, optional
// sign, decimal digits (single underscores allowed between digits), optional point and
// exponent, or inf / infinity / nan in any case. Absent when the text is not a number.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace kelvaro_pro::core

namespace kelvaro_pro::core {

// The text as valid UTF-8 holding only characters that XML 1.0 allows: bytes that start no
// valid sequence become U+FFFD; C0 controls other than tab, LF and CR, and U+FFFE/U+FFFF
// are dropped. Document writers pass every text through this.
std::string to_document_text(std::string_view text);

}  // namespace kelvaro_pro::core
