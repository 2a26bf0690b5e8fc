#pragma once
// One step shared by the search strategies: every alive row is fed its next token, and the
// logits processors see the resulting scores before the search reads them.

#include <vector>

#include "asr/decoding/logits_processor.h"
#include "asr/primitives/interrupt.h"
#include "asr/models/whisper_model.h"

namespace asr {

// Returns the vocabulary size; `logits` holds [inputs.size() x vocab] processed scores.
// `interrupt` is asked before the step.
inline int decode_search_step(WhisperModel& model, DecoderState& state, const std::vector<int>& inputs, int step,
                              const std::vector<LogitsProcessor*>& processors,
                              const std::vector<std::vector<int>>& alive, std::vector<float>& logits,
                              const Interrupt& interrupt) {
  ask(interrupt);
  const int rows = static_cast<int>(inputs.size());
  std::vector<std::vector<int>> feed(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) feed[static_cast<size_t>(r)] = {inputs[static_cast<size_t>(r)]};
  model.decode(state, feed, logits);
  const int vocab = static_cast<int>(logits.size() / static_cast<size_t>(rows));
  for (auto* p : processors) p->apply(step, logits.data(), rows, vocab, alive);
  return vocab;
}

}  // namespace asr
