#pragma once
// One timed span of speech, shared by the engine, the export and project files.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvaro_pro::core {

// One timed word of a segment (word timing).
struct Word {
  double start = 0;        // seconds
  double end = 0;          // seconds
  std::string word;        // with its leading blank and the punctuation next to it
  double probability = 0;  // the recognizer's confidence, 0 to 1

  bool operator==(const Word&) const = default;
};

struct Segment {
  double start = 0;         // seconds
  double end = 0;           // seconds
  std::string text;         // as a rule with the recognizer's leading blank
  std::vector<Word> words;  // empty unless the transcription timed its words

  bool operator==(const Segment&) const = default;
};

// JSON form: {"start": ..., "end": ..., "word": ..., "probability": ...} in this order.
inline void to_json(nlohmann::ordered_json& j, const Word& w) {
  j = nlohmann::ordered_json::object();
  j["start"] = w.start;
  j["end"] = w.end;
  j["word"] = w.word;
  j["probability"] = w.probability;
}

// JSON form: {"start": ..., "end": ..., "text": ...} in this order, then "words" when there
// are any.
inline void to_json(nlohmann::ordered_json& j, const Segment& s) {
  j = nlohmann::ordered_json::object();
  j["start"] = s.start;
  j["end"] = s.end;
  j["text"] = s.text;
  if (!s.words.empty()) {
    nlohmann::ordered_json words = nlohmann::ordered_json::array();
    for (const Word& w : s.words) words.push_back(nlohmann::ordered_json(w));
    j["words"] = std::move(words);
  }
}

// Strict reading of the JSON form: start/end must be numbers, text a string (absent text is "").
// Looser input (numeric text, other fields) is the business of validate_segments.
inline void from_json(const nlohmann::ordered_json& j, Segment& s) {
  s.start = j.at("start").get<double>();
  s.end = j.at("end").get<double>();
  s.text = j.contains("text") ? j.at("text").get<std::string>() : std::string();
}

}  // namespace kelvaro_pro::core
