#pragma once
// Random sampling at a temperature for `num_hypotheses` independent rows (best-of-N): each step
// draws a token from softmax(log_probs / temperature) over the whole vocabulary; a row ends at
// end-of-text or at the last step. The score of a row is the sum of the (unscaled) token
// log-probabilities, end-of-text included, divided by length^length_penalty; best first.

#include <cstdint>
#include <random>
#include <vector>

#include "asr/decoding/hypothesis.h"
#include "asr/decoding/logits_processor.h"
#include "asr/models/whisper_model.h"
#include "asr/primitives/interrupt.h"

namespace asr {

class SamplingSearch {
 public:
  SamplingSearch(float temperature, float length_penalty = 1.f, std::uint64_t seed = 0);

  // `state`: a decoder state for one hypothesis, already fed the prompt up to (excluding)
  // `start_token`; it is replicated to `num_hypotheses` rows. `interrupt`
  // is asked before every step.
  std::vector<Hypothesis> search(WhisperModel& model, DecoderState& state, int start_token, int eot, int max_length,
                                 const std::vector<LogitsProcessor*>& processors, int num_hypotheses,
                                 const Interrupt& interrupt = {});

 private:
  float temperature_;
  float length_penalty_;
  std::mt19937_64 rng_;
};

}  // namespace asr
