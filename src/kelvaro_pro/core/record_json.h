#pragma once
// Checked reading of stored record members (queue entries, results, settings). Each
// function inspects the type first and never lets the JSON library throw.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/segment.h"

namespace kelvaro_pro::core::record_json {

using Json = nlohmann::ordered_json;

// The value as a double when it is a JSON number (integer, unsigned or float).
std::optional<double> number(const Json& value);

// Segments stored as an array of {"start": number, "end": number, "text": text} objects
// ("text" may be absent: empty). Other members of a segment are dropped. Returns false,
// leaving `out` unspecified, when the shape is wrong.
bool read_segments(const Json& value, std::vector<Segment>& out);

// An array of texts. Returns false when the shape is wrong.
bool read_texts(const Json& value, std::vector<std::string>& out);

// The stored segments as JSON.
Json segments_to_json(const std::vector<Segment>& segments);

}  // namespace kelvaro_pro::core::record_json
