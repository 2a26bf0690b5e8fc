#pragma once
// One segment of a transcription with the decoding details behind it.

#include <string>
#include <vector>

namespace asr {

struct TranscribedSegment {
  int id = 0;        // 1, 2, ... in output order
  int seek = 0;      // first frame (10 ms) of the window that produced it
  double start = 0;  // seconds
  double end = 0;    // seconds
  std::string text;  // as decoded, as a rule with a leading blank
  std::vector<int> tokens;
  double temperature = 0;
  double avg_logprob = 0;
  double compression_ratio = 0;
  double no_speech_prob = 0;
};

}  // namespace asr
