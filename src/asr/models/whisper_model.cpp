#include "asr/models/whisper_model.h"

#include "asr/models/cpu_whisper_model.h"

namespace asr {

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path& model_dir,
                                                 const ModelLoadOptions& options) {
  return std::make_unique<CpuWhisperModel>(model_dir, options);
}

}  // namespace asr
