#pragma once
// The Whisper network as the decoding layer sees it: load a model folder, run the encoder over
// one 30-second window of log-mel features, and step the decoder for a batch of hypotheses.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asr/models/precision.h"
#include "asr/primitives/interrupt.h"

namespace asr {

// What config.json / preprocessor_config.json / the model header tell about a model.
struct WhisperDims {
  int n_mels = 80;
  int n_audio_ctx = 1500;   // encoder positions per window
  int n_audio_state = 512;  // d_model
  int n_audio_head = 8;
  int n_audio_layer = 6;
  int n_text_ctx = 448;  // decoder positions
  int n_text_state = 512;
  int n_text_head = 8;
  int n_text_layer = 6;
  int n_vocab = 51865;
};

struct WhisperModelConfig {
  std::vector<int> suppress_ids;        // config.json "suppress_ids"
  std::vector<int> suppress_ids_begin;  // config.json "suppress_ids_begin"
  std::vector<int> lang_ids;            // config.json "lang_ids"
  std::vector<std::pair<int, int>> alignment_heads;
};

struct ModelLoadOptions {
  Precision precision = Precision::kFloat32;  // what the weights and products are kept in
  int threads = 0;                            // 0: the process's default, every usable core
                                              // unless set otherwise (see CpuDevice)
};

// Encoder output for one window: [n_audio_ctx x n_audio_state], row-major, plus whatever the
// implementation caches per window (the cross-attention keys/values are computed once from it).
class EncoderOutput {
 public:
  virtual ~EncoderOutput() = default;
  virtual int frames() const = 0;
  virtual const float* data() const = 0;  // n_audio_ctx * n_audio_state floats
};

// Per-hypothesis decoder state (self-attention KV cache + the window's cross-attention KV).
class DecoderState {
 public:
  virtual ~DecoderState() = default;
  virtual int batch_size() const = 0;
  virtual int length() const = 0;  // tokens already fed per hypothesis
};

// A loaded model is not changed by its use: several threads may call one instance at once, each
// with its own encoder outputs and decoder states (which belong to the instance that made them
// and are used by one thread at a time).
class WhisperModel {
 public:
  virtual ~WhisperModel() = default;

  // Loads a Whisper model folder of either form, told apart by its files: CTranslate2 (model.bin,
  // config.json, vocabulary.{json,txt}, tokenizer.json, preprocessor_config.json when present)
  // or transformers (config.json, generation_config.json, model.safetensors or its shards with
  // model.safetensors.index.json, float32/float16/bfloat16). Throws std::runtime_error with a
  // message naming the file on a missing, truncated or corrupt file.
  static std::unique_ptr<WhisperModel> load(const std::filesystem::path& model_dir,
                                            const ModelLoadOptions& options = {});

  // Loads an OpenAI checkpoint (.pt). `config` says what the checkpoint does not (suppressed
  // tokens, language tokens); model_dir() answers the checkpoint's path. Only float32 arithmetic.
  static std::unique_ptr<WhisperModel> load_openai_checkpoint(const std::filesystem::path& checkpoint,
                                                              WhisperModelConfig config,
                                                              const ModelLoadOptions& options = {});

  virtual const WhisperDims& dims() const = 0;
  virtual const WhisperModelConfig& config() const = 0;
  virtual const std::filesystem::path& model_dir() const = 0;
  virtual bool is_multilingual() const = 0;  // n_vocab >= 51865

  // mel: [n_mels x n_frames] row-major (n_frames = 3000 for one window). `interrupt` is asked
  // between the encoder's layers (a large model's window takes seconds).
  virtual std::unique_ptr<EncoderOutput> encode(const float* mel, int n_frames, const Interrupt& interrupt = {}) = 0;

  // A fresh decoder state for `batch` hypotheses over one encoded window.
  virtual std::unique_ptr<DecoderState> start(const EncoderOutput& encoded, int batch) = 0;

  // Feeds `tokens[b]` (every row the same length T) to hypothesis b and returns logits (float32,
  // before any softmax) for the last fed position, [batch x n_vocab]; when all_positions is true,
  // for every fed position, [batch x T x n_vocab].
  virtual void decode(DecoderState& state, const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
                      bool all_positions = false) = 0;

  // As decode(), but the logits are those of fed position `position` (0 <= position < T) of
  // each hypothesis, [batch x n_vocab]: a long prompt whose one inner position is read (the
  // no-speech probability at <|startoftranscript|>) needs no [T x n_vocab] block. This default
  // decodes every position and keeps the asked one.
  virtual void decode_position(DecoderState& state, const std::vector<std::vector<int>>& tokens, int position,
                               std::vector<float>& logits);

  // Word timing: feeds `tokens` to a fresh one-hypothesis state over `encoded` and returns the
  // logits of every position, [T x n_vocab], and for each (decoder layer, head) of `heads` the
  // scores of its attention over the window's first `frames` encoder positions, scaled and
  // before the softmax, [heads x T x frames]. Throws std::invalid_argument for a head the
  // network does not have; this default throws std::runtime_error (no attention to show).
  virtual void decode_with_cross_attention(const EncoderOutput& encoded, const std::vector<int>& tokens,
                                           const std::vector<std::pair<int, int>>& heads, int frames,
                                           std::vector<float>& logits, std::vector<float>& scores);

  // Beam search: hypothesis i of the new state continues old hypothesis `source[i]`.
  // The batch size may change (source.size() becomes the new batch size).
  virtual void reorder(DecoderState& state, const std::vector<int>& source) = 0;
};

}  // namespace asr
