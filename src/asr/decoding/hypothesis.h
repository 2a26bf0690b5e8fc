#pragma once
// One finished decoding hypothesis: generated tokens (without end-of-text) and its score
// (sum of token log-probabilities, end-of-text included, divided by length^length_penalty).

#include <vector>

namespace asr {

struct Hypothesis {
  std::vector<int> tokens;
  float score = 0.f;
};

}  // namespace asr
