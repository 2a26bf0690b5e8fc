#pragma once
// Records the probability of the no-speech token from the raw logits of the first step
// (used when the start-of-transcript token is the first token fed to the search).

#include "asr/decoding/logits_processor.h"

namespace asr {

class NoSpeechProbe : public LogitsProcessor {
 public:
  explicit NoSpeechProbe(int no_speech_id) : no_speech_id_(no_speech_id) {}
  void apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>& sequences) override;
  bool has_value() const { return has_value_; }
  float probability() const { return probability_; }

  // softmax(row)[id], computed in float.
  static float probability_of(const float* row, int vocab, int id);

 private:
  int no_speech_id_;
  bool has_value_ = false;
  float probability_ = 0.f;
};

}  // namespace asr
