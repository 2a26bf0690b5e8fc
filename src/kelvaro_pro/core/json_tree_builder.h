#pragma once
// The JSON library's parse into an ordered value, in time linear in the text: the library's own
// builder looks every key up by a walk over the members before it (an object of 400,000 keys
// takes minutes); this one keeps an index for objects that grow large.

#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvaro_pro::core {

// The value nlohmann::ordered_json::parse gives for `text` (the same number types; a repeated
// key keeps its first place and takes the last value), with the library's exceptions
// (parse_error, out_of_range for a number no double can hold) for the same faults.
nlohmann::ordered_json parse_ordered_json(std::string_view text);

}  // namespace kelvaro_pro::core
