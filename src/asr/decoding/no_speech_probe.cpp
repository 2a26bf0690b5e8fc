#include "asr/decoding/no_speech_probe.h"

#include <algorithm>
#include <cmath>

#include "asr/ops/fast_exp.h"

namespace asr {

float NoSpeechProbe::probability_of(const float* row, int vocab, int id) {
  const float max_v = ops::max_value(row, vocab);
  const double sum = ops::sum_exp(row, vocab, max_v);
  return static_cast<float>(std::exp(double(row[id]) - max_v) / sum);
}

void NoSpeechProbe::apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>&) {
  if (step != 0 || has_value_ || batch == 0) return;
  probability_ = probability_of(logits, vocab, no_speech_id_);
  has_value_ = true;
}

}  // namespace asr
