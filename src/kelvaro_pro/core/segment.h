#pragma once
// One timed span of speech, shared by the engine, the export and project files.

#include <string>

#include <nlohmann/json.hpp>

namespace kelvaro_pro::core {

struct Segment {
  double start = 0;  // seconds
  double end = 0;    // seconds
  std::string text;  // as a rule with the recognizer's leading blank

  bool operator==(const Segment&) const = default;
};

// JSON form: {"start": ..., "end": ..., "text": ...} in this order.
inline void to_json(nlohmann::ordered_json& j, const Segment& s) {
  j = nlohmann::ordered_json::object();
  j["start"] = s.start;
  j["end"] = s.end;
  j["text"] = s.text;
}

// Strict reading of the JSON form: start/end must be numbers, text a string (absent text is "").
// Looser input (numeric text, other fields) is the business of validate_segments.
inline void from_json(const nlohmann::ordered_json& j, Segment& s) {
  s.start = j.at("start").get<double>();
  s.end = j.at("end").get<double>();
  s.text = j.contains("text") ? j.at("text").get<std::string>() : std::string();
}

}  // namespace kelvaro_pro::core
