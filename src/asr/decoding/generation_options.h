#pragma once
// Options of one decoding call over one 30-second window (the reference runtime's defaults).

#include <cstdint>
#include <vector>

#include "asr/primitives/interrupt.h"

namespace asr {

struct GenerationOptions {
  int beam_size = 5;  // 1 with a temperature > 0: sampling
  float patience = 1.f;
  float length_penalty = 1.f;
  int num_hypotheses = 1;            // best-of-N when sampling
  float sampling_temperature = 0.f;  // 0: beam search
  int max_length = 448;              // decoder positions, prompt included
  bool suppress_blank = true;
  std::vector<int> suppress_tokens;  // always disabled; -1 stands for the model's suppress_ids
  int max_initial_timestamp_index = 50;
  bool strictly_increasing_timestamps = false;  // see TimestampRules
  bool return_no_speech_prob = true;
  std::uint64_t seed = 0;
  Interrupt interrupt;  // asked before the prompt is fed and before every step
};

// The best hypothesis of one call.
struct GenerationResult {
  std::vector<int> tokens;  // generated tokens, end-of-text excluded
  float score = 0.f;        // length-normalised log-probability
  float no_speech_prob = 0.f;
};

}  // namespace asr
