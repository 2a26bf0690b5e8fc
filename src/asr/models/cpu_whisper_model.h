#pragma once
// WhisperModel on the host processor (oneDNN products, OpenMP loops). The weights are fixed once
// loaded and every call borrows its scratch from a pool, so any number of threads may use one
// instance at once (each with its own encoded windows and decoder states, which belong to the
// instance that made them).

#include <memory>

#include "asr/models/whisper_decoder.h"
#include "asr/models/whisper_encoder.h"
#include "asr/models/whisper_model.h"
#include "asr/models/workspace_pool.h"

namespace asr {

class CpuWhisperModel final : public WhisperModel {
 public:
  // A CTranslate2 folder (model.bin) or a transformers folder (config.json and safetensors).
  CpuWhisperModel(const std::filesystem::path& model_dir, const ModelLoadOptions& options);
  // Weights already read from another format (an OpenAI checkpoint); model_dir() is its path.
  CpuWhisperModel(const ModelFile& file, WhisperModelConfig config, const ModelLoadOptions& options);
  ~CpuWhisperModel() override;

  const WhisperDims& dims() const override { return dims_; }
  const WhisperModelConfig& config() const override { return config_; }
  const std::filesystem::path& model_dir() const override { return dir_; }
  bool is_multilingual() const override { return dims_.n_vocab >= 51865; }

  std::unique_ptr<EncoderOutput> encode(const float* mel, int n_frames, const Interrupt& interrupt = {}) override;
  std::unique_ptr<DecoderState> start(const EncoderOutput& encoded, int batch) override;
  void decode(DecoderState& state, const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
              bool all_positions = false) override;
  void decode_position(DecoderState& state, const std::vector<std::vector<int>>& tokens, int position,
                       std::vector<float>& logits) override;
  void reorder(DecoderState& state, const std::vector<int>& source) override;
  void decode_with_cross_attention(const EncoderOutput& encoded, const std::vector<int>& tokens,
                                   const std::vector<std::pair<int, int>>& heads, int frames,
                                   std::vector<float>& logits, std::vector<float>& scores) override;

  bool int8() const { return int8_; }
  // int8 requested and run with native int8 products (false: widened to float32).
  bool native_int8() const { return native_int8_; }
  // Workspaces made so far: as many as calls ever ran at once.
  std::size_t workspaces() const { return workspaces_.created(); }

 private:
  void use_threads() const;
  void set_compute_type(const ModelLoadOptions& options);
  // `feature_size`: the mel bands preprocessor_config.json announces (0: not given).
  void build(const ModelFile& file, int feature_size);
  // Throws when the built network's sizes differ from those a configuration declared.
  void check_dims(const WhisperDims& want) const;
  // decode() and decode_position(): logits_row as WhisperDecoder::forward takes it.
  void run_decoder(DecoderState& state, const std::vector<std::vector<int>>& tokens, std::int64_t logits_row,
                   std::vector<float>& logits, const std::vector<CrossAttentionCapture>* captures = nullptr);

  std::filesystem::path dir_;
  WhisperDims dims_;
  WhisperModelConfig config_;
  int threads_ = 0;
  bool int8_ = false;
  bool native_int8_ = false;
  std::unique_ptr<const WhisperEncoder> encoder_;
  std::unique_ptr<const WhisperDecoder> decoder_;
  WorkspacePool workspaces_;
};

}  // namespace asr
