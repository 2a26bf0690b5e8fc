#include "asr/decoding/whisper_generator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>

#include "asr/decoding/beam_search.h"
#include "asr/decoding/no_speech_probe.h"
#include "asr/decoding/sampling_search.h"
#include "asr/decoding/suppress_tokens.h"
#include "asr/decoding/timestamp_rules.h"

namespace asr {

WhisperGenerator::WhisperGenerator(WhisperModel& model, const Tokenizer& tokenizer)
    : model_(model), tokenizer_(tokenizer) {}

GenerationResult WhisperGenerator::generate(const EncoderOutput& encoded, const std::vector<int>& prompt,
                                            const GenerationOptions& options) {
  const int sot = tokenizer_.sot();
  const int no_ts = tokenizer_.no_timestamps();
  const auto sot_it = std::find(prompt.begin(), prompt.end(), sot);
  if (sot_it == prompt.end()) throw std::invalid_argument("<|startoftranscript|> token was not found in the prompt");
  const size_t sot_index = static_cast<size_t>(sot_it - prompt.begin());
  size_t prompt_length = sot_index;
  while (prompt_length < prompt.size() && prompt[prompt_length] >= sot && prompt[prompt_length] <= no_ts)
    ++prompt_length;
  if (prompt_length != prompt.size())
    throw std::invalid_argument("text after the task tokens of a prompt is not supported");

  const bool sot_is_start_token = sot_index == prompt_length - 1;
  const int vocab = model_.dims().n_vocab;
  ask(options.interrupt);
  auto state = model_.start(encoded, 1);

  GenerationResult result;
  int start_step = 0;
  if (prompt_length > 1) {
    const std::vector<int> head(prompt.begin(), prompt.begin() + static_cast<std::ptrdiff_t>(prompt_length - 1));
    std::vector<float> logits;
    if (options.return_no_speech_prob && !sot_is_start_token) {
      // Only the logits at <|startoftranscript|> are read (not the whole previous text's).
      model_.decode_position(*state, {head}, static_cast<int>(sot_index), logits);
      result.no_speech_prob = NoSpeechProbe::probability_of(logits.data(), vocab, tokenizer_.no_speech());
    } else {
      model_.decode(*state, {head}, logits);
    }
    start_step = static_cast<int>(head.size());
  }
  const int start_token = prompt[prompt_length - 1];
  const int total = options.max_length;
  const int max_length = std::min(total / 2, total - start_step);

  // Rules, in the reference runtime's order: the no-speech probe first, then suppressions,
  // then the timestamp grammar.
  std::vector<std::unique_ptr<LogitsProcessor>> owned;
  std::vector<LogitsProcessor*> processors;
  NoSpeechProbe* probe = nullptr;
  if (options.return_no_speech_prob && sot_is_start_token) {
    auto p = std::make_unique<NoSpeechProbe>(tokenizer_.no_speech());
    probe = p.get();
    owned.push_back(std::move(p));
  }
  std::vector<int> always;
  for (const int id : options.suppress_tokens) {
    if (id >= 0)
      always.push_back(id);
    else if (id == -1)
      for (const int d : model_.config().suppress_ids) always.push_back(d);
  }
  std::vector<int> begin;
  if (options.suppress_blank) begin = model_.config().suppress_ids_begin;
  if (!always.empty() || !begin.empty())
    owned.push_back(std::make_unique<SuppressTokens>(std::move(always), std::move(begin)));
  if (start_token != no_ts) {
    const int ts_begin = tokenizer_.timestamp_begin();
    owned.push_back(std::make_unique<TimestampRules>(tokenizer_.eot(), no_ts, ts_begin, vocab - 1,
                                                     ts_begin + options.max_initial_timestamp_index,
                                                     options.strictly_increasing_timestamps));
  }
  for (auto& p : owned) processors.push_back(p.get());

  std::vector<Hypothesis> hyps;
  if (options.sampling_temperature > 0.f && options.beam_size == 1) {
    SamplingSearch search(options.sampling_temperature, options.length_penalty, options.seed);
    hyps = search.search(model_, *state, start_token, tokenizer_.eot(), max_length, processors, options.num_hypotheses,
                         options.interrupt);
  } else {
    BeamSearch search(options.beam_size, options.patience, options.length_penalty);
    hyps = search.search(model_, *state, start_token, tokenizer_.eot(), max_length, processors, options.num_hypotheses,
                         options.interrupt);
  }
  if (probe) result.no_speech_prob = probe->probability();
  if (!hyps.empty()) {
    result.tokens = std::move(hyps.front().tokens);
    result.score = hyps.front().score;
  }
  return result;
}

std::vector<std::pair<int, float>> WhisperGenerator::detect_language(const EncoderOutput& encoded) {
  const auto& lang_ids = model_.config().lang_ids;
  if (lang_ids.empty()) throw std::runtime_error("the model has no language tokens");
  auto state = model_.start(encoded, 1);
  std::vector<float> logits;
  model_.decode(*state, {{tokenizer_.sot()}}, logits);
  std::vector<float> scores;
  scores.reserve(lang_ids.size());
  for (const int id : lang_ids) scores.push_back(logits.at(static_cast<size_t>(id)));
  const float max_v = *std::max_element(scores.begin(), scores.end());
  float sum = 0.f;
  for (auto& s : scores) {
    s = std::exp(s - max_v);
    sum += s;
  }
  std::vector<std::pair<int, float>> out;
  for (size_t i = 0; i < lang_ids.size(); ++i) out.emplace_back(lang_ids[i], scores[i] / sum);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace asr
