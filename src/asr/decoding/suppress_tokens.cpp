#include "asr/decoding/suppress_tokens.h"

#include <cstddef>

namespace asr {

SuppressTokens::SuppressTokens(std::vector<int> always, std::vector<int> at_begin)
    : always_(std::move(always)), at_begin_(std::move(at_begin)) {}

void SuppressTokens::apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>&) {
  for (int b = 0; b < batch; ++b) {
    float* row = logits + static_cast<std::size_t>(b) * vocab;
    for (const int id : always_)
      if (id >= 0 && id < vocab) row[id] = kDisabledLogit;
    if (step == 0)
      for (const int id : at_begin_)
        if (id >= 0 && id < vocab) row[id] = kDisabledLogit;
  }
}

}  // namespace asr
