#include "asr/models/whisper_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "asr/models/cpu_whisper_model.h"
#include "asr/models/openai_checkpoint.h"

namespace asr {

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path& model_dir,
                                                 const ModelLoadOptions& options) {
  return std::make_unique<CpuWhisperModel>(model_dir, options);
}

std::unique_ptr<WhisperModel> WhisperModel::load_openai_checkpoint(const std::filesystem::path& checkpoint,
                                                                   WhisperModelConfig config,
                                                                   const ModelLoadOptions& options) {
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

void WhisperModel::decode_position(DecoderState& state, const std::vector<std::vector<int>>& tokens, int position,
                                   std::vector<float>& logits) {
  const std::size_t rows = tokens.empty() ? 0 : tokens[0].size();
  if (position < 0 || static_cast<std::size_t>(position) >= rows)
    throw std::invalid_argument("Posição fora da sequência: " + std::to_string(position));
  std::vector<float> all;
  decode(state, tokens, all, /*all_positions=*/true);
  const auto vocab = static_cast<std::size_t>(dims().n_vocab);
  logits.resize(tokens.size() * vocab);
  for (std::size_t b = 0; b < tokens.size(); ++b) {
    const float* from = all.data() + (b * rows + static_cast<std::size_t>(position)) * vocab;
    std::copy(from, from + vocab, logits.data() + b * vocab);
  }
}

void WhisperModel::decode_with_cross_attention(const EncoderOutput&, const std::vector<int>&,
                                               const std::vector<std::pair<int, int>>&, int, std::vector<float>&,
                                               std::vector<float>&) {
  throw std::runtime_error("Este modelo não fornece a atenção sobre o áudio necessária aos tempos por palavra");
}

}  // namespace asr
