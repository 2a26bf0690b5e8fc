#include "asr/pipeline/whisper_transcriber.h"

#include <algorithm>
#include <stdexcept>

#include "asr/audio/media_sample_stream.h"
#include "asr/decoding/whisper_generator.h"
#include "asr/models/openai_alignment_heads.h"
#include "asr/models/openai_checkpoint.h"
#include "asr/pipeline/openai_checkpoint_vocabulary.h"
#include "asr/pipeline/silence.h"

namespace asr {

std::shared_ptr<WhisperTranscriber> WhisperTranscriber::load(const std::filesystem::path& model_dir,
                                                             const ModelLoadOptions& options) {
  auto model = WhisperModel::load(model_dir, options);
  auto tokenizer = Tokenizer::load(model_dir, model->dims().n_vocab);
  return std::make_shared<WhisperTranscriber>(std::move(model), std::move(tokenizer));
}

std::shared_ptr<WhisperTranscriber> WhisperTranscriber::load_openai_checkpoint(const std::filesystem::path& checkpoint,
                                                                               int threads) {
  const WhisperDims dims = read_openai_checkpoint_dims(checkpoint);
  auto tokenizer = openai_checkpoint_tokenizer(checkpoint, dims.n_vocab);
  WhisperModelConfig config = openai_checkpoint_config(tokenizer);
  config.alignment_heads = openai_alignment_heads_for(checkpoint, dims);
  auto model = WhisperModel::load_openai_checkpoint(checkpoint, std::move(config),
                                                    {.precision = Precision::kFloat32, .threads = threads});
  return std::make_shared<WhisperTranscriber>(std::move(model), std::move(tokenizer));
}

namespace {

// The vocabulary and config.json must belong to the weights: the special tokens of a vocabulary
// of another family sit one id away (large-v3 added "<|yue|>"), which decodes without an error
// into the wrong task and timestamps.
void check_same_family(const WhisperModel& model, const Tokenizer& tokenizer) {
  // Every window is 30 s of features; a network made for another length cannot read one.
  if (2 * model.dims().n_audio_ctx != LogMelSpectrogram::kChunkFrames)
    throw std::runtime_error("Arquivo de modelo inválido: " + model.model_dir().string() + ": o codificador tem " +
                             std::to_string(model.dims().n_audio_ctx) + " posições por janela, o Whisper usa " +
                             std::to_string(LogMelSpectrogram::kChunkFrames / 2) + " (30 s)");
  const std::string where = "Configuração de modelo inconsistente em " + model.model_dir().string() + ": ";
  if (tokenizer.vocab_size() != model.dims().n_vocab)
    throw std::runtime_error(where + "o vocabulário tem " + std::to_string(tokenizer.vocab_size()) +
                             " tokens mas o modelo tem " + std::to_string(model.dims().n_vocab));
  // English-only conversions carry whatever their tokenizer listed here; it is never read.
  if (!model.is_multilingual()) return;
  for (const int id : model.config().lang_ids)
    if (id <= tokenizer.sot() || id >= tokenizer.translate() || tokenizer.language_code(id).empty())
      throw std::runtime_error(where + "lang_ids contém o token " + std::to_string(id) +
                               (id >= 0 && id < tokenizer.vocab_size() ? " (" + tokenizer.id_to_token(id) + ")" : "") +
                               ", que não é um idioma");
}

}  // namespace

WhisperTranscriber::WhisperTranscriber(std::unique_ptr<WhisperModel> model, Tokenizer tokenizer)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), mel_(model_->dims().n_mels) {
  check_same_family(*model_, tokenizer_);
}

SegmentGenerator WhisperTranscriber::transcribe(const std::filesystem::path& media, const TranscribeOptions& options) {
  // The file is read once for its length and loudest value, then again window by window as the
  // segments are decoded: its samples and features are never whole in memory.
  auto open = [media]() -> std::unique_ptr<SampleSource> {
    return std::make_unique<MediaSampleStream>(media, LogMelSpectrogram::kSampleRate);
  };
  return transcribe_features(std::make_unique<LogMelStream>(mel_, std::move(open), options.rules.mel_padding_samples,
                                                            media.string(), options.interrupt),
                             options);
}

SegmentGenerator WhisperTranscriber::transcribe(const std::vector<float>& audio, const TranscribeOptions& options) {
  // Features of the whole signal plus the runtime's padding of silence (the padding's frames are
  // not content).
  auto samples = std::make_shared<const std::vector<float>>(audio);
  auto open = [samples]() -> std::unique_ptr<SampleSource> { return std::make_unique<MemorySampleSource>(samples); };
  return transcribe_features(std::make_unique<LogMelStream>(mel_, std::move(open), options.rules.mel_padding_samples,
                                                            "audio", options.interrupt),
                             options);
}

SegmentGenerator WhisperTranscriber::transcribe_features(std::unique_ptr<LogMelStream> features,
                                                         const TranscribeOptions& options) {
  TranscriptionInfo info;
  info.duration = static_cast<double>(features->audio_samples()) / LogMelSpectrogram::kSampleRate;
  const int n_mels = mel_.n_mels();
  const int n_frames = features->n_frames();
  const int window = LogMelSpectrogram::kChunkFrames;

  std::string language = options.language;
  // The window encoded to detect the language, offered to the decoding loop (the first window
  // to decode is usually the same one).
  std::vector<float> detected_mel;
  std::unique_ptr<EncoderOutput> detected_encoded;
  if (language.empty()) {
    if (!model_->is_multilingual()) {
      language = "en";
    } else {
      // The first 30 s (all frames, the trailing one included), zero-padded to a window. Windows
      // without audible signal are passed over (silence says nothing about the language): the
      // first window that has some is used, or the first one when none has.
      int start = 0;
      const bool first_frames = options.rules.detect_language_on_padded_features;
      std::vector<float> first(static_cast<size_t>(n_mels) * window, 0.f);
      for (int s = 0; !first_frames && s < n_frames - 1; s += window) {
        ask(options.interrupt);
        const int count = std::min(window, n_frames - 1 - s);
        features->read_frames(s, count, first.data(), static_cast<std::size_t>(window));
        if (!frames_are_silent(first, n_mels, window, 0, count, options.silence_log_mel_threshold)) {
          start = s;
          break;
        }
      }
      ask(options.interrupt);
      std::fill(first.begin(), first.end(), 0.f);
      features->read_frames(start, std::min(window, n_frames - start), first.data(), static_cast<std::size_t>(window));
      auto encoded = model_->encode(first.data(), window, options.interrupt);
      WhisperGenerator generator(*model_, tokenizer_);
      const auto probs = generator.detect_language(*encoded);
      detected_mel = std::move(first);
      detected_encoded = std::move(encoded);
      language = tokenizer_.language_code(probs.front().first);
      info.language_probability = probs.front().second;
      for (const auto& [id, p] : probs) info.all_language_probs.emplace_back(tokenizer_.language_code(id), p);
    }
  } else if (!model_->is_multilingual()) {
    // English-only models transcribe English whatever is asked; openai-whisper still reports the
    // language it was asked for.
    if (!options.rules.report_requested_language) language = "en";
  } else {
    const auto& ids = model_->config().lang_ids;
    const auto id = tokenizer_.language_token(language);
    if (!id || std::find(ids.begin(), ids.end(), *id) == ids.end())
      throw std::invalid_argument("'" + language + "' is not a valid language code");
  }
  info.language = language;

  auto sot = tokenizer_.sot_sequence(language, options.translate);
  SegmentGenerator segments(shared_from_this(), std::move(features), std::move(info), options, std::move(sot));
  if (detected_encoded) segments.offer_encoded_window(std::move(detected_mel), std::move(detected_encoded));
  return segments;
}

}  // namespace asr
