#pragma once
// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaro_pro::core {

// Length of the valid UTF-8 sequence starting at s[i] (1 for ASCII), or 0 when none starts
// there; then *reason (when given) says why, in the words of Python's decoder.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, const char** reason = nullptr);

// Decodes the code point at text[i]; *length receives its byte length. A byte that starts
// no valid sequence decodes as U+FFFD with length 1.
char32_t decode_utf8_at(std::string_view text, std::size_t i, std::size_t* length);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace kelvaro_pro::core
