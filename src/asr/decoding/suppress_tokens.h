#pragma once
// Disables a fixed set of tokens at every step, and a second set at the first step only
// (the blank and end-of-text at the start of a transcript).

#include <vector>

#include "asr/decoding/logits_processor.h"

namespace asr {

class SuppressTokens : public LogitsProcessor {
 public:
  SuppressTokens(std::vector<int> always, std::vector<int> at_begin);
  void apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>& sequences) override;

 private:
  std::vector<int> always_;
  std::vector<int> at_begin_;
};

}  // namespace asr
