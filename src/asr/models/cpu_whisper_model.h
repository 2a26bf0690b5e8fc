#pragma once
// WhisperModel on the host processor (oneDNN products, OpenMP loops). One thread at a time may
// use a given instance; encoded windows and decoder states belong to the instance that made them.

#include <memory>

#include "asr/models/whisper_decoder.h"
#include "asr/models/whisper_encoder.h"
#include "asr/models/whisper_model.h"

namespace asr {

class CpuWhisperModel final : public WhisperModel {
 public:
  CpuWhisperModel(const std::filesystem::path& model_dir, const ModelLoadOptions& options);
  // Weights already read from another format (an OpenAI checkpoint); model_dir() is its path.
  CpuWhisperModel(const ModelFile& file, WhisperModelConfig config, const ModelLoadOptions& options);
  ~CpuWhisperModel() override;

  const WhisperDims& dims() const override { return dims_; }
  const WhisperModelConfig& config() const override { return config_; }
  const std::filesystem::path& model_dir() const override { return dir_; }
  bool is_multilingual() const override { return dims_.n_vocab >= 51865; }

  std::unique_ptr<EncoderOutput> encode(const float* mel, int n_frames) override;
  std::unique_ptr<DecoderState> start(const EncoderOutput& encoded, int batch) override;
  void decode(DecoderState& state, const std::vector<std::vector<int>>& tokens,
              std::vector<float>& logits, bool all_positions = false) override;
  void reorder(DecoderState& state, const std::vector<int>& source) override;

  bool int8() const { return int8_; }
  // int8 requested and run with native int8 products (false: widened to float32).
  bool native_int8() const { return native_int8_; }

 private:
  void use_threads() const;
  void set_compute_type(const ModelLoadOptions& options);
  void build(const ModelFile& file);

  std::filesystem::path dir_;
  WhisperDims dims_;
  WhisperModelConfig config_;
  int threads_ = 0;
  bool int8_ = false;
  bool native_int8_ = false;
  std::unique_ptr<Matmul> matmul_;
  std::unique_ptr<ops::Attention> attention_;
  std::unique_ptr<WhisperEncoder> encoder_;
  std::unique_ptr<WhisperDecoder> decoder_;
};

}  // namespace asr
