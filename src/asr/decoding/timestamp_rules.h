#pragma once
// Whisper's timestamp grammar: the first token is a timestamp no later than the maximum initial
// one; timestamps come in pairs except right before end-of-text; they never decrease; and a
// timestamp is forced whenever the timestamps together are more likely than any text token.

#include <vector>

#include "asr/decoding/logits_processor.h"

namespace asr {

class TimestampRules : public LogitsProcessor {
 public:
  // timestamp_end: the last timestamp id (vocabulary size - 1); max_initial_timestamp:
  // the id of the latest allowed first timestamp.
  // strictly_increasing: a timestamp after text must be later than the last one (openai-whisper
  // since 2023); otherwise it may repeat it (CTranslate2). The closing timestamp of a pair may
  // always repeat the opening one of the next.
  TimestampRules(int eot, int no_timestamps, int timestamp_begin, int timestamp_end, int max_initial_timestamp,
                 bool strictly_increasing = false);
  void apply(int step, float* logits, int batch, int vocab, const std::vector<std::vector<int>>& sequences) override;

  // True when logsumexp of the timestamp log-probabilities beats the best text token's.
  bool timestamp_more_likely(const float* logits, int vocab) const;

 private:
  int eot_, no_timestamps_, timestamp_begin_, timestamp_end_, max_initial_timestamp_;
  bool strictly_increasing_;
};

}  // namespace asr
