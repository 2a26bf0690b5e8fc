#include "kelvaro_pro/core/model_library.h"

#include "asr/store/model_names.h"
#include "asr/store/model_store.h"

namespace kelvaro_pro::core {

namespace {

asr::ModelEngine store_engine(Engine engine) {
  return engine == Engine::kOpenAiWhisper ? asr::ModelEngine::kOpenAiWhisper : asr::ModelEngine::kFasterWhisper;
}

}  // namespace

std::optional<Engine> ModelLibrary::engine_named(const std::string& name) {
  if (name == "faster-whisper") return Engine::kFasterWhisper;
  if (name == "openai-whisper") return Engine::kOpenAiWhisper;
  return std::nullopt;
}

std::vector<std::string> ModelLibrary::offered_sizes() { return asr::offered_model_sizes(); }

bool ModelLibrary::can_download(Engine engine, const std::string& name) {
  return asr::ModelStore::is_downloadable(store_engine(engine), name);
}

ModelDiskState ModelLibrary::disk_state(Engine engine, const std::string& name) {
  const auto status = asr::ModelStore::status(store_engine(engine), name);
  return {status.installed, status.location, status.bytes_on_disk, status.download_bytes};
}

std::filesystem::path ModelLibrary::download(Engine engine, const std::string& name,
                                             const ModelDownloadCallback& progress) {
  asr::DownloadOptions options;
  options.progress = progress;
  return asr::ModelStore::download(store_engine(engine), name, options);
}

}  // namespace kelvaro_pro::core
