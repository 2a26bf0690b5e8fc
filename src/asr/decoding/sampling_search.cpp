#include "asr/decoding/sampling_search.h"

#include <algorithm>
#include <cmath>

#include "asr/decoding/log_softmax.h"
#include "asr/decoding/search_step.h"

namespace asr {

SamplingSearch::SamplingSearch(float temperature, float length_penalty, std::uint64_t seed)
    : temperature_(temperature), length_penalty_(length_penalty), rng_(seed) {}

std::vector<Hypothesis> SamplingSearch::search(WhisperModel& model, DecoderState& state, int start_token, int eot,
                                               int max_length, const std::vector<LogitsProcessor*>& processors,
                                               int num_hypotheses, const Interrupt& interrupt) {
  const int n = std::max(1, num_hypotheses);
  std::vector<Hypothesis> results(static_cast<size_t>(n));
  model.reorder(state, std::vector<int>(static_cast<size_t>(n), 0));

  std::vector<int> row_of(static_cast<size_t>(n));  // result index of each alive row
  for (int i = 0; i < n; ++i) row_of[static_cast<size_t>(i)] = i;
  std::vector<int> inputs(static_cast<size_t>(n), start_token);
  std::vector<std::vector<int>> alive(static_cast<size_t>(n));
  std::vector<float> logits;
  std::vector<double> probs;

  for (int step = 0; step < max_length && !inputs.empty(); ++step) {
    const int rows = static_cast<int>(inputs.size());
    const int vocab = decode_search_step(model, state, inputs, step, processors, alive, logits, interrupt);

    std::vector<int> keep;
    for (int r = 0; r < rows; ++r) {
      float* row = logits.data() + static_cast<size_t>(r) * vocab;
      log_softmax_row(row, vocab);
      // softmax(log_probs / T)
      float max_s = row[0] / temperature_;
      for (int i = 1; i < vocab; ++i) max_s = std::max(max_s, row[i] / temperature_);
      probs.assign(static_cast<size_t>(vocab), 0.0);
      for (int i = 0; i < vocab; ++i) probs[static_cast<size_t>(i)] = std::exp(double(row[i] / temperature_ - max_s));
      std::discrete_distribution<int> dist(probs.begin(), probs.end());
      const int token = dist(rng_);

      auto& result = results[static_cast<size_t>(row_of[static_cast<size_t>(r)])];
      result.score += row[token];
      const bool done = token == eot || step + 1 == max_length;
      if (token != eot) result.tokens.push_back(token);
      alive[static_cast<size_t>(r)].push_back(token);
      if (!done) {
        keep.push_back(r);
        inputs[static_cast<size_t>(r)] = token;
      }
    }
    if (static_cast<int>(keep.size()) != rows) {
      std::vector<int> next_inputs, next_rows;
      std::vector<std::vector<int>> next_alive;
      for (const int r : keep) {
        next_inputs.push_back(inputs[static_cast<size_t>(r)]);
        next_rows.push_back(row_of[static_cast<size_t>(r)]);
        next_alive.push_back(std::move(alive[static_cast<size_t>(r)]));
      }
      if (!keep.empty()) model.reorder(state, keep);
      inputs = std::move(next_inputs);
      row_of = std::move(next_rows);
      alive = std::move(next_alive);
    }
  }
  for (auto& h : results) h.score /= std::pow(static_cast<float>(h.tokens.size()), length_penalty_);
  std::stable_sort(results.begin(), results.end(),
                   [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
  return results;
}

}  // namespace asr
