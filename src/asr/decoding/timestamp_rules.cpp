#include "asr/decoding/timestamp_rules.h"

#include <algorithm>
#include <cmath>

#include "asr/ops/fast_exp.h"

namespace asr {

TimestampRules::TimestampRules(int eot, int no_timestamps, int timestamp_begin, int timestamp_end,
                               int max_initial_timestamp, bool strictly_increasing)
    : eot_(eot),
      no_timestamps_(no_timestamps),
      timestamp_begin_(timestamp_begin),
      timestamp_end_(timestamp_end),
      max_initial_timestamp_(max_initial_timestamp),
      strictly_increasing_(strictly_increasing) {}

bool TimestampRules::timestamp_more_likely(const float* logits, int vocab) const {
  // Whether the timestamps together are more likely than the likeliest text token. Both sides of
  // the comparison in the log-softmax domain carry the same normaliser, so it cancels: the
  // log-sum-exp of the timestamp scores is compared with the largest text score.
  const float max_text = ops::max_value(logits, timestamp_begin_);
  const int end = std::min(timestamp_end_, vocab - 1);
  const std::int64_t count = end - timestamp_begin_ + 1;
  const float max_ts = ops::max_value(logits + timestamp_begin_, count);
  const float ts_log_prob =
      max_ts + static_cast<float>(std::log(ops::sum_exp(logits + timestamp_begin_, count, max_ts)));
  return ts_log_prob > max_text;
}

void TimestampRules::apply(int step, float* logits, int batch, int vocab,
                           const std::vector<std::vector<int>>& sequences) {
  const int ts_end = std::min(timestamp_end_, vocab - 1);
  std::vector<int> check;
  for (int b = 0; b < batch; ++b) {
    float* row = logits + static_cast<size_t>(b) * vocab;
    row[no_timestamps_] = kDisabledLogit;
    if (step == 0) {
      for (int i = 0; i < timestamp_begin_; ++i) row[i] = kDisabledLogit;
      for (int i = max_initial_timestamp_ + 1; i <= ts_end; ++i) row[i] = kDisabledLogit;
      continue;
    }
    const auto& seq = sequences.at(static_cast<size_t>(b));
    const int last = seq.at(static_cast<size_t>(step - 1));
    const int penultimate = step - 1 > 0 ? seq.at(static_cast<size_t>(step - 2)) : last;
    // Only the timestamp that closes a pair (text, then one timestamp) may be repeated.
    const bool may_repeat = !strictly_increasing_ || (last >= timestamp_begin_ && penultimate < timestamp_begin_);
    if (last >= timestamp_begin_) {
      if (penultimate >= timestamp_begin_) {
        // Two timestamps in a row close a pair: text must follow.
        for (int i = timestamp_begin_; i <= ts_end; ++i) row[i] = kDisabledLogit;
      } else {
        // A single timestamp opens a pair: it must be closed (or end the text).
        for (int i = 0; i < eot_; ++i) row[i] = kDisabledLogit;
        check.push_back(b);
      }
    } else {
      check.push_back(b);
    }
    for (int t = step - 1; t >= 0; --t) {
      const int token = seq[static_cast<size_t>(t)];
      if (token >= timestamp_begin_) {
        const int limit = may_repeat ? token : token + 1;
        for (int i = timestamp_begin_; i < limit && i <= ts_end; ++i) row[i] = kDisabledLogit;
        break;
      }
    }
  }
  for (const int b : check) {
    float* row = logits + static_cast<size_t>(b) * vocab;
    if (timestamp_more_likely(row, vocab))
      for (int i = 0; i < timestamp_begin_; ++i) row[i] = kDisabledLogit;
  }
}

}  // namespace asr
