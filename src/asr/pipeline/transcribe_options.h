#pragma once
// Options of a transcription, with the defaults of the reference runtime's transcribe().

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asr/pipeline/runtime_rules.h"
#include "asr/primitives/interrupt.h"

namespace asr {

// The defaults are faster-whisper's WhisperModel.transcribe(); openai_whisper() gives the
// defaults of openai-whisper's transcribe() function (not its command line).
struct TranscribeOptions {
  std::string language;  // empty: detect from the first 30 s (multilingual models)
  bool translate = false;
  int beam_size = 5;
  int best_of = 5;
  float patience = 1.f;
  float length_penalty = 1.f;
  std::vector<double> temperatures{0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
  std::optional<double> compression_ratio_threshold = 2.4;
  std::optional<double> log_prob_threshold = -1.0;
  std::optional<double> no_speech_threshold = 0.6;
  bool condition_on_previous_text = true;
  double prompt_reset_on_temperature = 0.5;
  bool suppress_blank = true;
  std::vector<int> suppress_tokens{-1};  // -1: the model's non-speech symbols
  bool without_timestamps = false;
  double max_initial_timestamp = 1.0;
  double language_detection_threshold = 0.5;
  int language_detection_segments = 1;
  std::uint64_t seed = 0;  // random sampling at temperatures > 0

  // Word timing: each segment gets its words, timed from the cross-attention of the model's
  // alignment heads; segment times then follow their words, and the next window starts after the
  // last word (both reference runtimes do this, which changes later windows too).
  bool word_timestamps = false;
  std::string prepend_punctuations = "\"'“¿([{-";                // merged into the word after them
  std::string append_punctuations = "\"'.。,，!！?？:：”)]}、";  // merged into the word before them

  // Guards against text invented where nothing is said (the model's habit on silence and noise).
  // A window whose loudest log10 mel power stays below this (digital silence, dither: about
  // -90 dBFS) or whose input carries no variation at all is skipped without decoding, and
  // language detection listens to the first window that is not silent; nullopt decodes every
  // window and detects on the first.
  std::optional<double> silence_log_mel_threshold = -7.0;
  // Segments without a letter or digit (" .", " ...", " -"), whatever the window's no-speech
  // probability, are not returned; a segment with a music symbol (" ♪") is. Their tokens still
  // condition the next window, so the rest of the transcription is unchanged.
  bool drop_symbol_only_segments = true;

  // Which runtime's loop rules to follow where the two differ.
  RuntimeRules rules = RuntimeRules::faster_whisper();

  // Asked at every window (decoded or skipped as silent), before every decoding step, and for
  // every 30 s of the recording read to measure it, so that a stop is seen within a fraction of
  // a second whatever the audio holds; its exception leaves transcribe() or the segment
  // generator as it was thrown.
  Interrupt interrupt;

  // openai-whisper's transcribe(): greedy decoding at temperature 0 (no beam), one sample per
  // temperature above it, every window decoded, its own loop rules.
  static TranscribeOptions openai_whisper() {
    TranscribeOptions o;
    o.beam_size = 1;
    o.best_of = 1;
    o.silence_log_mel_threshold = std::nullopt;
    o.drop_symbol_only_segments = false;
    o.rules = RuntimeRules::openai_whisper();
    return o;
  }
};

}  // namespace asr
