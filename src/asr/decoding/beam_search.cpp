#include "asr/decoding/beam_search.h"

#include <algorithm>
#include <cmath>

#include "asr/decoding/log_softmax.h"
#include "asr/decoding/search_step.h"

namespace asr {

BeamSearch::BeamSearch(int beam_size, float patience, float length_penalty)
    : beam_size_(beam_size),
      length_penalty_(length_penalty),
      max_candidates_(static_cast<size_t>(std::round(float(beam_size) * patience))) {}

namespace {

// The k best (value, flat index) of `scores`; ties keep the lower index first.
std::vector<size_t> top_k(const std::vector<float>& scores, size_t k) {
  k = std::min(k, scores.size());
  auto better = [&](size_t a, size_t b) { return scores[a] > scores[b] || (scores[a] == scores[b] && a < b); };
  // One pass keeping the k best seen so far, sorted best first.
  std::vector<size_t> best;
  best.reserve(k + 1);
  for (size_t i = 0; i < scores.size(); ++i) {
    if (best.size() == k && !better(i, best.back())) continue;
    auto pos = std::upper_bound(best.begin(), best.end(), i, [&](size_t a, size_t b) { return better(a, b); });
    best.insert(pos, i);
    if (best.size() > k) best.pop_back();
  }
  return best;
}

void finalize(std::vector<Hypothesis>& hyps, float length_penalty, int num_hypotheses) {
  for (auto& h : hyps) h.score /= std::pow(static_cast<float>(h.tokens.size()), length_penalty);
  std::stable_sort(hyps.begin(), hyps.end(),
                   [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
  if (hyps.size() > static_cast<size_t>(num_hypotheses)) hyps.resize(static_cast<size_t>(num_hypotheses));
}

}  // namespace

std::vector<Hypothesis> BeamSearch::search(WhisperModel& model, DecoderState& state, int start_token, int eot,
                                           int max_length, const std::vector<LogitsProcessor*>& processors,
                                           int num_hypotheses, const Interrupt& interrupt) const {
  const int beam = beam_size_;
  const size_t num_candidates = static_cast<size_t>(beam) * 2;
  std::vector<Hypothesis> finished;

  std::vector<int> inputs{start_token};    // one per alive row
  std::vector<float> scores;               // cumulative log-prob per alive row (empty at step 0)
  std::vector<std::vector<int>> alive(1);  // generated tokens per alive row
  std::vector<float> logits;

  for (int step = 0; step < max_length; ++step) {
    const int rows = static_cast<int>(inputs.size());
    const int vocab = decode_search_step(model, state, inputs, step, processors, alive, logits, interrupt);

    for (int r = 0; r < rows; ++r) {
      float* row = logits.data() + static_cast<size_t>(r) * vocab;
      log_softmax_row(row, vocab);
      if (!scores.empty()) {
        const float s = scores[static_cast<size_t>(r)];
        for (int i = 0; i < vocab; ++i) row[i] += s;
      }
    }

    const auto cand = top_k(logits, num_candidates);
    std::vector<int> cand_token(cand.size()), cand_origin(cand.size());
    std::vector<float> cand_score(cand.size());
    std::vector<std::vector<int>> cand_seq(cand.size());
    for (size_t c = 0; c < cand.size(); ++c) {
      cand_origin[c] = static_cast<int>(cand[c] / static_cast<size_t>(vocab));
      cand_token[c] = static_cast<int>(cand[c] % static_cast<size_t>(vocab));
      cand_score[c] = logits[cand[c]];
      cand_seq[c] = alive[static_cast<size_t>(cand_origin[c])];
      cand_seq[c].push_back(cand_token[c]);
    }

    const bool last_step = step + 1 == max_length;
    std::vector<size_t> active(static_cast<size_t>(beam));
    size_t secondary = static_cast<size_t>(beam);
    for (size_t k = 0; k < static_cast<size_t>(beam) && k < cand.size(); ++k) {
      size_t next = k;
      const bool is_eot = cand_token[k] == eot;
      if (is_eot || last_step) {
        Hypothesis h;
        h.score = cand_score[k];
        h.tokens = cand_seq[k];
        if (is_eot) h.tokens.pop_back();
        finished.push_back(std::move(h));
        for (size_t j = secondary; j < cand.size(); ++j) {
          if (cand_token[j] != eot) {
            next = j;
            secondary = j + 1;
            break;
          }
        }
      }
      active[k] = next;
    }

    if (last_step || finished.size() >= max_candidates_) {
      finalize(finished, length_penalty_, num_hypotheses);
      return finished;
    }

    std::vector<int> source(static_cast<size_t>(beam));
    std::vector<int> next_inputs(static_cast<size_t>(beam));
    std::vector<float> next_scores(static_cast<size_t>(beam));
    std::vector<std::vector<int>> next_alive(static_cast<size_t>(beam));
    for (size_t k = 0; k < static_cast<size_t>(beam); ++k) {
      const size_t c = active[k];
      source[k] = cand_origin[c];
      next_inputs[k] = cand_token[c];
      next_scores[k] = cand_score[c];
      next_alive[k] = cand_seq[c];
    }
    model.reorder(state, source);
    inputs = std::move(next_inputs);
    scores = std::move(next_scores);
    alive = std::move(next_alive);
  }
  finalize(finished, length_penalty_, num_hypotheses);
  return finished;
}

}  // namespace asr
