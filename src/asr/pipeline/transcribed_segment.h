#pragma once
// One segment of a transcription with the decoding details behind it.

#include <string>
#include <vector>

namespace asr {

// One word of a segment, timed from the model's attention over the audio (word timing).
struct TranscribedWord {
  double start = 0;        // seconds, rounded to 10 ms as the reference runtimes round them
  double end = 0;          // seconds
  std::string word;        // as decoded, with its leading blank and the punctuation merged into it
  double probability = 0;  // mean probability of its tokens

  bool operator==(const TranscribedWord&) const = default;
};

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
  std::vector<TranscribedWord> words;  // only with word timing
};

}  // namespace asr
