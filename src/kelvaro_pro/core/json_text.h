#pragma once
// JSON text in the layout of the export and project files, and guarded parsing.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/json_parse_error.h"

namespace kelvaro_pro::core {

// Serializes like Python's json.dumps(obj, indent=2, ensure_ascii=False), without the final
// line feed: two blanks per level, ", " never used (item separator "," + line break),
// ": " after keys, empty containers as {} / [], non-ASCII kept, control characters escaped.
// Floats use Python's repr (0.0, 2.5, 1e-05, 1e+16, 1000000000000000.0, -0.0, NaN,
// Infinity, -Infinity); integers are digits. Invalid UTF-8 inside strings is written as
// U+FFFD. Binary values throw std::invalid_argument.
std::string dump_json(const nlohmann::ordered_json& value);

// Appends the JSON escape of an ASCII character that cannot stand in a JSON string as it is:
// '"', '\\' or a control character below 0x20 (short forms where JSON has them, else \u00XX).
void append_json_escape(std::string& out, unsigned char c);

// Python repr of a double (the form dump_json writes).
std::string format_json_double(double value);

// Parses a JSON text, refusing (with JsonParseError) before parsing: a UTF-8 byte-order mark,
// invalid UTF-8 anywhere, and arrays/objects nested deeper than max_depth. Syntax errors
// become JsonParseError with the parser's description (line and column).
nlohmann::ordered_json parse_json_limited(std::string_view text, std::size_t max_depth = 256);

}  // namespace kelvaro_pro::core
