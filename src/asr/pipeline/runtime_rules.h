#pragma once
// The points where the two reference runtimes' transcription loops differ. A transcription follows
// one of them; everything else in the loop (windows, seek, prompts, fallback thresholds,
// no-speech skipping, segment splitting) is shared.

namespace asr {

struct RuntimeRules {
  // Zero samples appended to the audio before the features: one hop (faster-whisper) or 30 s
  // (openai-whisper). The content is the audio's own frames either way.
  int mel_padding_samples = 160;
  // Language detection reads the first 3000 frames of the features as computed, padding
  // included (openai-whisper); otherwise the first window with audible signal, zero-padded.
  bool detect_language_on_padded_features = false;
  // When every temperature fails: the attempt with the best average log-probability among those
  // that passed the compression check (faster-whisper), or simply the last one (openai-whisper).
  bool fallback_keeps_best = true;
  // Segments without text (start == end or only blanks) are returned with empty text and no
  // tokens (openai-whisper) instead of being left out.
  bool keep_empty_segments = false;
  // Segment times past the end of the audio are brought back to it.
  bool clamp_times_to_duration = true;
  // A timestamp after text must be later than the last one (openai-whisper's timestamp rule).
  bool strictly_increasing_timestamps = false;
  // A window's time offset and length as frames x 160 / 16000 (openai-whisper) rather than
  // frames x 0.01 (faster-whisper): the two differ in the last bit.
  bool times_by_division = false;
  // An English-only model given a language reports that language (openai-whisper) rather than
  // "en" (faster-whisper); it transcribes English either way.
  bool report_requested_language = false;

  static RuntimeRules faster_whisper() { return {}; }
  static RuntimeRules openai_whisper() {
    RuntimeRules r;
    r.mel_padding_samples = 480000;
    r.detect_language_on_padded_features = true;
    r.fallback_keeps_best = false;
    r.keep_empty_segments = true;
    r.clamp_times_to_duration = false;
    r.strictly_increasing_timestamps = true;
    r.times_by_division = true;
    r.report_requested_language = true;
    return r;
  }
};

}  // namespace asr
