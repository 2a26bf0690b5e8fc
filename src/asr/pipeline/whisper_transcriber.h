#pragma once
// A loaded Whisper model with its tokenizer and feature extractor: transcribes audio into a
// lazy sequence of segments, window by window, with the reference runtime's loop (temperature
// fallback, compression-ratio and log-probability checks, no-speech skipping, conditioning on
// the previous text, segment splitting at timestamp pairs).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asr/features/log_mel_spectrogram.h"
#include "asr/features/log_mel_stream.h"
#include "asr/models/whisper_model.h"
#include "asr/pipeline/segment_generator.h"
#include "asr/pipeline/transcribe_options.h"
#include "asr/tokenizer/tokenizer.h"

namespace asr {

class WhisperTranscriber : public std::enable_shared_from_this<WhisperTranscriber> {
 public:
  // Loads the model folder (network and vocabulary). Throws std::runtime_error.
  static std::shared_ptr<WhisperTranscriber> load(const std::filesystem::path& model_dir,
                                                  const ModelLoadOptions& options = {});

  // Loads an OpenAI checkpoint (.pt) with the vocabulary of its family (see
  // openai_checkpoint_vocabulary.h). Float32 arithmetic only. Throws std::runtime_error.
  static std::shared_ptr<WhisperTranscriber> load_openai_checkpoint(const std::filesystem::path& checkpoint,
                                                                    int threads = 0);

  // Throws std::runtime_error when the files disagree with the network (another model family's
  // vocabulary or config.json): a vocabulary of another size, or lang_ids that are not
  // language tokens of a multilingual model.
  WhisperTranscriber(std::unique_ptr<WhisperModel> model, Tokenizer tokenizer);

  // Reads the media file's features and, when no language is given, detects it
  // (multilingual models; English-only models always answer "en"). The segments are decoded
  // only as the returned generator is read. Throws std::runtime_error for unreadable media and
  // std::invalid_argument for an unknown language code.
  SegmentGenerator transcribe(const std::filesystem::path& media, const TranscribeOptions& options = {});
  SegmentGenerator transcribe(const std::vector<float>& audio, const TranscribeOptions& options = {});

  WhisperModel& model() { return *model_; }
  const Tokenizer& tokenizer() const { return tokenizer_; }

 private:
  // The rest of transcribe() once the recording's features can be read.
  SegmentGenerator transcribe_features(std::unique_ptr<LogMelStream> features, const TranscribeOptions& options);

  std::unique_ptr<WhisperModel> model_;
  Tokenizer tokenizer_;
  LogMelSpectrogram mel_;
};

}  // namespace asr
