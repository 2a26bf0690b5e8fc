#include "asr/decoding/no_speech_probe.h"

#include <algorithm>
#include <cmath>

namespace asr {

float NoSpeechProbe::probability_of(const float* row, int vocab, int id) {
  float max_v = row[0];
  for (int i = 1; i < vocab; ++i) max_v = std::max(max_v, row[i]);
  float sum = 0.f;
  for (int i = 0; i < vocab; ++i) sum += std::exp(row[i] - max_v);
  return std::exp(row[id] - max_v) / sum;
}

void NoSpeechProbe::apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>&) {
  if (step != 0 || has_value_ || batch == 0) return;
  probability_ = probability_of(logits, vocab, no_speech_id_);
  has_value_ = true;
}

}  // namespace asr
