#pragma once
// Beam search over the Whisper decoder for one input, with the reference runtime's rules:
// the first step expands only the first beam; 2 x beam candidates are drawn each step;
// end-of-text candidates among the first `beam` finish a hypothesis and are replaced by the
// next unfinished candidates; the search stops once round(beam x patience) hypotheses have
// finished (or at the last step, where every beam finishes); scores are normalised by
// length^length_penalty and the best come first.

#include <vector>

#include "asr/decoding/hypothesis.h"
#include "asr/decoding/logits_processor.h"
#include "asr/models/whisper_model.h"
#include "asr/primitives/interrupt.h"

namespace asr {

class BeamSearch {
 public:
  BeamSearch(int beam_size = 5, float patience = 1.f, float length_penalty = 1.f);

  // `state`: a decoder state for one hypothesis, already fed the prompt up to (excluding)
  // `start_token`. At most `max_length` tokens are generated (end-of-text included).
  // `interrupt` is asked before every step.
  std::vector<Hypothesis> search(WhisperModel& model, DecoderState& state, int start_token, int eot, int max_length,
                                 const std::vector<LogitsProcessor*>& processors, int num_hypotheses = 1,
                                 const Interrupt& interrupt = {}) const;

 private:
  int beam_size_;
  float length_penalty_;
  size_t max_candidates_;
};

}  // namespace asr
