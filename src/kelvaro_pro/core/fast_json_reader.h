#pragma once
// A fast reader for well-formed JSON text, giving the same value as the JSON library's own
// parser, for large project files.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvaro_pro::core {

// The value of `text` when it is valid UTF-8 JSON nested at most `max_depth` levels: the
// same value, with the same number types and duplicate-key handling, that
// nlohmann::ordered_json::parse gives. nullopt for anything else (a syntax error, invalid
// UTF-8, a byte-order mark, deeper nesting, a number out of a double's range) and for rare
// forms it leaves to the library (an escaped lone surrogate, a number that rounds to zero):
// the caller then parses with parse_json_limited, which describes the fault or parses the
// text.
std::optional<nlohmann::ordered_json> read_json_fast(std::string_view text, std::size_t max_depth);

}  // namespace kelvaro_pro::core
