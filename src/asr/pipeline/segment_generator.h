#pragma once
// The lazy segment sequence of one transcription: each call of next() decodes windows until
// a segment is ready; decoding stops wherever the reader stops.

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "asr/pipeline/transcribe_options.h"
#include "asr/pipeline/transcribed_segment.h"
#include "asr/pipeline/transcription_info.h"

namespace asr {

class WhisperTranscriber;
class WordAligner;
class EncoderOutput;
class LogMelStream;

class SegmentGenerator {
 public:
  // `features`: the recording's, read window by window; the last frame is not part of the content.
  SegmentGenerator(std::shared_ptr<WhisperTranscriber> owner, std::unique_ptr<LogMelStream> features,
                   TranscriptionInfo info, TranscribeOptions options, std::vector<int> sot_sequence);
  SegmentGenerator(SegmentGenerator&&) noexcept;
  SegmentGenerator& operator=(SegmentGenerator&&) noexcept;
  ~SegmentGenerator();

  const TranscriptionInfo& info() const { return info_; }

  // The next segment, or nullopt at the end of the audio.
  std::optional<TranscribedSegment> next();

  // Reads everything that is left.
  std::vector<TranscribedSegment> all();

  // A window's input already encoded (for language detection): used, instead of encoding again,
  // if the first window that is decoded has exactly this input. Let go after that window.
  void offer_encoded_window(std::vector<float> mel, std::unique_ptr<EncoderOutput> encoded);

 private:
  struct Attempt;
  void decode_window();
  Attempt generate_with_fallback(const EncoderOutput& encoded, const std::vector<int>& prompt);
  std::vector<int> prompt_for(const std::vector<int>& previous) const;

  std::shared_ptr<WhisperTranscriber> owner_;
  std::unique_ptr<LogMelStream> features_;
  std::vector<float> offered_mel_;
  std::unique_ptr<EncoderOutput> offered_encoded_;
  int n_mels_ = 80;
  int n_frames_ = 0;
  int content_frames_ = 0;
  TranscriptionInfo info_;
  TranscribeOptions options_;
  std::vector<int> sot_sequence_;
  std::vector<int> suppress_tokens_;

  int seek_ = 0;
  int next_id_ = 0;
  std::vector<int> all_tokens_;
  size_t prompt_reset_since_ = 0;
  std::deque<TranscribedSegment> pending_;
  std::uint64_t windows_decoded_ = 0;
  // Word timing: the aligner (made on first use) and the end of the last timed speech.
  std::unique_ptr<WordAligner> aligner_;
  double last_speech_timestamp_ = 0;
};

}  // namespace asr
