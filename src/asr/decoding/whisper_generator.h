#pragma once
// Runs the decoder for one encoded window: feeds the prompt, measures the no-speech
// probability at the start-of-transcript position, sets up the logits rules (suppressed tokens,
// blank at the start, timestamp grammar) and searches (beam or sampling). Also detects the
// spoken language from the start-of-transcript position.

#include <string>
#include <utility>
#include <vector>

#include "asr/decoding/generation_options.h"
#include "asr/models/whisper_model.h"
#include "asr/tokenizer/tokenizer.h"

namespace asr {

class WhisperGenerator {
 public:
  WhisperGenerator(WhisperModel& model, const Tokenizer& tokenizer);

  // `prompt`: [sot_prev, previous text...] sot [language, task] (the task tokens may be followed
  // by no_timestamps). Throws std::invalid_argument when the prompt has no sot.
  GenerationResult generate(const EncoderOutput& encoded, const std::vector<int>& prompt,
                            const GenerationOptions& options);

  // (language token id, probability) for every language token of the model, most probable
  // first (softmax over the language tokens only).
  std::vector<std::pair<int, float>> detect_language(const EncoderOutput& encoded);

 private:
  WhisperModel& model_;
  const Tokenizer& tokenizer_;
};

}  // namespace asr
