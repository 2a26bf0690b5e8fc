#include "asr/models/whisper_model.h"

#include "asr/models/cpu_whisper_model.h"
#include "asr/models/openai_checkpoint.h"

namespace asr {

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path& model_dir,
                                                 const ModelLoadOptions& options) {
  return std::make_unique<CpuWhisperModel>(model_dir, options);
}

std::unique_ptr<WhisperModel> WhisperModel::load_openai_checkpoint(
    const std::filesystem::path& checkpoint, WhisperModelConfig config, const ModelLoadOptions& options) {
  const auto weights = read_openai_checkpoint(checkpoint);
  auto model = std::make_unique<CpuWhisperModel>(*weights.file, std::move(config), options);
  const WhisperDims& got = model->dims();
  const WhisperDims& want = weights.dims;
  if (got.n_audio_head != want.n_audio_head || got.n_audio_layer != want.n_audio_layer ||
      got.n_text_head != want.n_text_head || got.n_text_layer != want.n_text_layer)
    throw std::runtime_error("Checkpoint OpenAI Whisper inválido: " + checkpoint.string() +
                             " (número de camadas ou cabeças diferente de 'dims')");
  return model;
}

}  // namespace asr
