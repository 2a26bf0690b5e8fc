#pragma once
// One rule applied to the logits of a decoding step before the search picks tokens.

#include <limits>
#include <vector>

namespace asr {

// The value a disabled token's logit gets (the lowest finite float, so sums stay ordered).
inline constexpr float kDisabledLogit = std::numeric_limits<float>::lowest();

class LogitsProcessor {
 public:
  virtual ~LogitsProcessor() = default;

  // `logits`: [batch x vocab] row-major, changed in place. `step`: 0 for the first generated
  // token. `sequences[b]`: the tokens row b has generated so far (the prompt excluded).
  virtual void apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>& sequences) = 0;
};

}  // namespace asr
