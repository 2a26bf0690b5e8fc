#include "asr/decoding/timestamp_rules.h"

#include <algorithm>
#include <cmath>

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
  // Log-softmax of the row, then compare in the log domain as the reference runtime does.
  float max_all = logits[0];
  for (int i = 1; i < vocab; ++i) max_all = std::max(max_all, logits[i]);
  float sum = 0.f;
  for (int i = 0; i < vocab; ++i) sum += std::exp(logits[i] - max_all);
  const float log_sum = std::log(sum);
  std::vector<float> lp(static_cast<size_t>(vocab));
  for (int i = 0; i < vocab; ++i) lp[static_cast<size_t>(i)] = logits[i] - max_all - log_sum;

  float max_text = lp[0];
  for (int i = 1; i < timestamp_begin_; ++i) max_text = std::max(max_text, lp[static_cast<size_t>(i)]);
  const int end = std::min(timestamp_end_, vocab - 1);
  float max_ts = lp[static_cast<size_t>(timestamp_begin_)];
  for (int i = timestamp_begin_ + 1; i <= end; ++i) max_ts = std::max(max_ts, lp[static_cast<size_t>(i)]);
  float ts_sum = 0.f;
  for (int i = timestamp_begin_; i <= end; ++i) ts_sum += std::exp(lp[static_cast<size_t>(i)] - max_ts);
  const float ts_log_prob = max_ts + std::log(ts_sum);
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
