#pragma once
// What is known about a transcription before its segments are decoded.

#include <string>
#include <utility>
#include <vector>

namespace asr {

struct TranscriptionInfo {
  std::string language;  // code, e.g. "en"
  double language_probability = 1.0;
  double duration = 0;                                             // seconds of audio
  std::vector<std::pair<std::string, double>> all_language_probs;  // when detected
};

}  // namespace asr
