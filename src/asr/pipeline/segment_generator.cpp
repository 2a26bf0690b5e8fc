#include "asr/pipeline/segment_generator.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "asr/decoding/whisper_generator.h"
#include "asr/features/log_mel_spectrogram.h"
#include "asr/features/log_mel_stream.h"
#include "asr/pipeline/segment_splitter.h"
#include "asr/pipeline/silence.h"
#include "asr/pipeline/text_metrics.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "asr/pipeline/word_aligner.h"
#include "asr/pipeline/word_timing.h"

namespace asr {
namespace {

constexpr int kWindowFrames = LogMelSpectrogram::kChunkFrames;  // 3000
constexpr double kTimePerFrame = double(LogMelSpectrogram::kHop) / LogMelSpectrogram::kSampleRate;
constexpr int kMaxLength = 448;  // decoder positions

}  // namespace

struct SegmentGenerator::Attempt {
  GenerationResult result;
  double avg_logprob = 0;
  double temperature = 0;
  double compression_ratio = 0;
};

SegmentGenerator::SegmentGenerator(std::shared_ptr<WhisperTranscriber> owner, std::unique_ptr<LogMelStream> features,
                                   TranscriptionInfo info, TranscribeOptions options, std::vector<int> sot_sequence)
    : owner_(std::move(owner)),
      features_(std::move(features)),
      n_mels_(features_->n_mels()),
      n_frames_(features_->n_frames()),
      content_frames_(std::max(0, n_frames_ - options.rules.mel_padding_samples / LogMelSpectrogram::kHop)),
      info_(std::move(info)),
      options_(std::move(options)),
      sot_sequence_(std::move(sot_sequence)) {
  // -1 stands for the model's non-speech symbols; the task and start tokens are always added.
  const auto& tok = owner_->tokenizer();
  if (!options_.suppress_tokens.empty()) {
    std::set<int> ids;
    for (const int id : options_.suppress_tokens) {
      if (id >= 0)
        ids.insert(id);
      else if (id == -1)
        for (const int d : owner_->model().config().suppress_ids) ids.insert(d);
    }
    for (const int id : {tok.transcribe(), tok.translate(), tok.sot(), tok.sot_prev(), tok.sot_lm(), tok.no_speech()})
      if (id >= 0) ids.insert(id);
    suppress_tokens_.assign(ids.begin(), ids.end());
  }
}

void SegmentGenerator::offer_encoded_window(std::vector<float> mel, std::unique_ptr<EncoderOutput> encoded) {
  offered_mel_ = std::move(mel);
  offered_encoded_ = std::move(encoded);
}

SegmentGenerator::SegmentGenerator(SegmentGenerator&&) noexcept = default;
SegmentGenerator& SegmentGenerator::operator=(SegmentGenerator&&) noexcept = default;
SegmentGenerator::~SegmentGenerator() = default;

std::vector<int> SegmentGenerator::prompt_for(const std::vector<int>& previous) const {
  const auto& tok = owner_->tokenizer();
  std::vector<int> prompt;
  if (!previous.empty()) {
    prompt.push_back(tok.sot_prev());
    const size_t keep = std::min(previous.size(), size_t(kMaxLength / 2 - 1));
    prompt.insert(prompt.end(), previous.end() - static_cast<std::ptrdiff_t>(keep), previous.end());
  }
  prompt.insert(prompt.end(), sot_sequence_.begin(), sot_sequence_.end());
  if (options_.without_timestamps) prompt.push_back(tok.no_timestamps());
  return prompt;
}

SegmentGenerator::Attempt SegmentGenerator::generate_with_fallback(const EncoderOutput& encoded,
                                                                   const std::vector<int>& prompt) {
  auto& tr = *owner_;
  WhisperGenerator generator(tr.model(), tr.tokenizer());
  std::vector<Attempt> all, below_cr;
  const int max_initial_index =
      static_cast<int>(std::nearbyint(options_.max_initial_timestamp / SegmentSplitter::kTimePrecision));

  Attempt chosen;
  bool decided = false;
  double temperature = 0;
  for (const double t : options_.temperatures) {
    temperature = t;
    GenerationOptions g;
    if (t > 0) {
      g.beam_size = 1;
      g.num_hypotheses = options_.best_of;
      g.sampling_temperature = static_cast<float>(t);
    } else {
      g.beam_size = options_.beam_size;
      g.patience = options_.patience;
    }
    g.length_penalty = options_.length_penalty;
    g.max_length = kMaxLength;
    g.suppress_blank = options_.suppress_blank;
    g.suppress_tokens = suppress_tokens_;
    g.max_initial_timestamp_index = max_initial_index;
    g.strictly_increasing_timestamps = options_.rules.strictly_increasing_timestamps;
    g.return_no_speech_prob = true;
    g.seed = options_.seed + windows_decoded_ * 1000003ULL + static_cast<std::uint64_t>(t * 10);
    g.interrupt = options_.interrupt;

    Attempt a;
    a.result = generator.generate(encoded, prompt, g);
    const double seq_len = static_cast<double>(a.result.tokens.size());
    const double cum_logprob = static_cast<double>(a.result.score) * std::pow(seq_len, double(options_.length_penalty));
    a.avg_logprob = cum_logprob / (seq_len + 1);
    a.temperature = t;
    a.compression_ratio = compression_ratio(strip_whitespace(tr.tokenizer().decode(a.result.tokens)));
    all.push_back(a);

    bool needs_fallback = false;
    if (options_.compression_ratio_threshold) {
      if (a.compression_ratio > *options_.compression_ratio_threshold)
        needs_fallback = true;
      else
        below_cr.push_back(a);
    }
    if (options_.log_prob_threshold && a.avg_logprob < *options_.log_prob_threshold) needs_fallback = true;
    if (options_.no_speech_threshold && a.result.no_speech_prob > *options_.no_speech_threshold &&
        options_.log_prob_threshold && a.avg_logprob < *options_.log_prob_threshold)
      needs_fallback = false;  // silence
    if (!needs_fallback) {
      chosen = a;
      decided = true;
      break;
    }
  }
  if (!decided && !options_.rules.fallback_keeps_best) {
    chosen = all.back();
  } else if (!decided) {
    // Every temperature failed: the best average log-probability wins (first on ties), among
    // the results that passed the compression check when there are any.
    const auto& pool = below_cr.empty() ? all : below_cr;
    size_t best = 0;
    for (size_t i = 1; i < pool.size(); ++i)
      if (pool[i].avg_logprob > pool[best].avg_logprob) best = i;
    chosen = pool.at(best);
    chosen.temperature = temperature;
  }
  return chosen;
}

void SegmentGenerator::decode_window() {
  auto& tr = *owner_;
  const auto& tok = tr.tokenizer();
  const SegmentSplitter splitter(tok.timestamp_begin());

  while (pending_.empty() && seek_ < content_frames_) {
    ask(options_.interrupt);
    const int segment_size = std::min(kWindowFrames, content_frames_ - seek_);
    const bool divide = options_.rules.times_by_division;
    constexpr double hop = LogMelSpectrogram::kHop, rate = LogMelSpectrogram::kSampleRate;
    const double time_offset = divide ? seek_ * hop / rate : seek_ * kTimePerFrame;
    const double segment_duration = divide ? segment_size * hop / rate : segment_size * kTimePerFrame;

    std::vector<float> window(static_cast<size_t>(n_mels_) * kWindowFrames, 0.f);
    features_->read_frames(seek_, segment_size, window.data(), kWindowFrames);
    if (frames_are_silent(window, n_mels_, kWindowFrames, 0, segment_size, options_.silence_log_mel_threshold)) {
      seek_ += segment_size;
      continue;
    }
    std::unique_ptr<EncoderOutput> encoded;
    if (offered_encoded_ && window == offered_mel_)
      encoded = std::move(offered_encoded_);
    else
      encoded = tr.model().encode(window.data(), kWindowFrames, options_.interrupt);
    offered_encoded_.reset();
    std::vector<float>().swap(offered_mel_);

    const std::vector<int> previous(all_tokens_.begin() + static_cast<std::ptrdiff_t>(prompt_reset_since_),
                                    all_tokens_.end());
    const auto prompt = prompt_for(previous);
    const Attempt a = generate_with_fallback(*encoded, prompt);
    ++windows_decoded_;

    const bool no_speech = options_.no_speech_threshold && a.result.no_speech_prob > *options_.no_speech_threshold;
    if (no_speech && !(options_.log_prob_threshold && a.avg_logprob > *options_.log_prob_threshold)) {
      seek_ += segment_size;
      continue;
    }

    const int previous_seek = seek_;
    auto split = splitter.split(a.result.tokens, time_offset, segment_size, segment_duration, seek_);
    seek_ = split.next_seek;

    // Word timing moves the segments' times (before the empty ones are left out, as the
    // runtimes do) and the start of the next window.
    std::vector<WindowWords> timed;
    timed.reserve(split.segments.size());
    for (auto& s : split.segments) timed.push_back({s.start, s.end, std::move(s.tokens), {}});
    if (options_.word_timestamps) {
      if (!aligner_) aligner_ = std::make_unique<WordAligner>(tr.model(), tok, tr.model().config().alignment_heads);
      std::vector<int> text;
      for (const auto& s : timed)
        for (const int t : s.tokens)
          if (t < tok.eot()) text.push_back(t);
      // English-only models split their words at blanks whatever language was asked for.
      const std::string language = tr.model().is_multilingual() ? info_.language : "en";
      auto alignment = aligner_->align(*encoded, sot_sequence_, text, segment_size, language);
      const double window_offset = divide ? previous_seek * hop / rate : previous_seek / (rate / hop);
      last_speech_timestamp_ =
          add_word_timestamps(timed, std::move(alignment), window_offset, last_speech_timestamp_,
                              options_.prepend_punctuations, options_.append_punctuations, tok.eot());
      if (!split.single_timestamp_ending) {
        const auto end = last_word_end(timed);
        if (end && *end > time_offset) seek_ = static_cast<int>(std::nearbyint(*end * (rate / hop)));
      }
      if (const auto end = last_word_end(timed)) last_speech_timestamp_ = *end;
    }

    for (auto& s : timed) {
      std::string text = tok.decode(s.tokens);
      if (s.start == s.end || strip_whitespace(text).empty()) {
        if (!options_.rules.keep_empty_segments) continue;
        text.clear();
        s.tokens.clear();
        s.words.clear();
      }
      all_tokens_.insert(all_tokens_.end(), s.tokens.begin(), s.tokens.end());
      if (options_.drop_symbol_only_segments && !has_word_characters(text) && !has_music_symbol(text)) continue;
      // No time is negative and no segment ends before it starts. Under the clamping rule times
      // also stay inside the audio, and a segment wholly at or past the end has no length left
      // and is not returned.
      double start = std::max(s.start, 0.0);
      double end = std::max(s.end, start);
      if (options_.rules.clamp_times_to_duration) {
        start = std::min(start, info_.duration);
        end = std::clamp(end, start, info_.duration);
        if (end == start && start == info_.duration) continue;
      }
      TranscribedSegment out;
      out.id = ++next_id_;
      out.seek = previous_seek;
      out.start = start;
      out.end = end;
      out.text = std::move(text);
      out.tokens = std::move(s.tokens);
      out.temperature = a.temperature;
      out.avg_logprob = a.avg_logprob;
      out.compression_ratio = a.compression_ratio;
      out.no_speech_prob = a.result.no_speech_prob;
      out.words = std::move(s.words);
      pending_.push_back(std::move(out));
    }

    if (!options_.condition_on_previous_text || a.temperature > options_.prompt_reset_on_temperature)
      prompt_reset_since_ = all_tokens_.size();
  }
}

std::optional<TranscribedSegment> SegmentGenerator::next() {
  if (pending_.empty()) decode_window();
  if (pending_.empty()) return std::nullopt;
  TranscribedSegment s = std::move(pending_.front());
  pending_.pop_front();
  return s;
}

std::vector<TranscribedSegment> SegmentGenerator::all() {
  std::vector<TranscribedSegment> out;
  while (auto s = next()) out.push_back(std::move(*s));
  return out;
}

}  // namespace asr
