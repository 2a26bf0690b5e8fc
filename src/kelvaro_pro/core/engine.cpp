#include "kelvaro_pro/core/engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "asr/speech_runtime.h"
#include "asr/store/model_store.h"
#include "kelvaro_pro/config/logging_setup.h"


namespace kelvaro_pro::core {
namespace {

std::mutex& seam_lock() {
  static std::mutex m;
  return m;
}
TranscriptionEngine::ModelLoader& loader_override() {
  static TranscriptionEngine::ModelLoader loader;
  return loader;
}
std::function<int()>& device_count_override() {
  static std::function<int()> query;
  return query;
}

// The runtime's answer to "how many CUDA devices?" (the test seam may stand in for it).
int cuda_device_count() {
  {
    std::lock_guard lock(seam_lock());
    if (device_count_override()) return device_count_override()();
  }
  return asr::cuda_device_count();
}

TranscriptionEngine::LoadedModel load_model(const std::string& engine_name,
                                            const std::string& model_size,
                                            const std::string& device,
                                            const std::optional<std::string>& compute_type) {
  {
    std::lock_guard lock(seam_lock());
    if (loader_override()) return loader_override()(engine_name, model_size, device, compute_type);
  }
  auto log = config::get_logger("kelvaro_pro.core.engine");
  asr::SpeechModelRequest request;
  request.backend = engine_name == "openai-whisper" ? asr::Backend::kOpenAiWhisper : asr::Backend::kFasterWhisper;
  request.model = model_size;
  // OpenAI checkpoints run in float32 on the processor, whatever compute type was chosen.
  if (compute_type) request.compute_type = *compute_type;
  log->info("Carregando modelo '{}' de {} ({})", model_size, engine_name, device);
  auto loaded = asr::load_speech_model(request);
  log->info("Modelo '{}' de {} carregado ({}, {}, {})", model_size, engine_name, device, loaded.compute_type,
            loaded.source.string());
  return loaded.transcriber;
}

bool has_loader_override() {
  std::lock_guard lock(seam_lock());
  return static_cast<bool>(loader_override());
}

// The size on disk (downloaded first when missing), or the name unchanged when it is not a size
// the store knows (a path, say) for the loader to judge.
std::string obtain_model(const std::string& engine_name, const std::string& model_size,
                         const ProgressCallback& progress_callback,
                         const DownloadProgressCallback& download_callback) {
  const auto engine = asr::ModelStore::engine_from_name(engine_name);
  if (!engine || !asr::ModelStore::is_known_size(*engine, model_size)) return model_size;
  if (const auto found = asr::ModelStore::find(*engine, model_size)) return found->string();
  auto log = config::get_logger("kelvaro_pro.core.engine");
  log->info("Modelo '{}' de {} ausente do disco: baixando", model_size, engine_name);
  asr::DownloadOptions options;
  if (download_callback) options.progress = download_callback;
  else if (progress_callback) options.progress = [&](const asr::DownloadProgress&) { progress_callback(0); };
  const auto where = asr::ModelStore::download(*engine, model_size, options);
  log->info("Modelo '{}' de {} baixado em {}", model_size, engine_name, where.string());
  return where.string();
}

int progress_of(double end, double total) {
  const double value = std::trunc(end / total * 90.0);
  return static_cast<int>(std::min(90.0, value));
}

}  // namespace

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::transcribe(
    const std::string& engine_name, const std::string& filepath, const std::string& model_size,
    const std::string& device, const std::string& compute_type, const std::string& lang_code,
    const ProgressCallback& progress_callback, const std::map<std::string, std::string>& options,
    const DownloadProgressCallback& download_callback) {
  std::string language = lang_code;
  if (const auto it = options.find("language"); it != options.end() && !it->second.empty())
    language = it->second;

  if (engine_name != "faster-whisper" && engine_name != "openai-whisper")
    throw std::invalid_argument("Motor de transcrição inválido: " + engine_name);
  if (engine_name == "faster-whisper" && !HAS_FASTER_WHISPER)
    throw std::runtime_error("Faster-Whisper foi selecionado, mas não está instalado.");
  if (engine_name == "openai-whisper" && !HAS_OPENAI_WHISPER)
    throw std::runtime_error("OpenAI Whisper foi selecionado, mas não está instalado.");

  const auto [resolved_device, resolved_compute] = resolve_hardware(engine_name, device, compute_type);
  if (engine_name == "faster-whisper")
    return _transcribe_faster_whisper(filepath, model_size, resolved_device, resolved_compute,
                                      language, progress_callback, download_callback);
  return _transcribe_openai_whisper(filepath, model_size, resolved_device, language,
                                    progress_callback, download_callback);
}

std::pair<std::string, std::string> TranscriptionEngine::resolve_hardware(
    const std::string& engine_name, const std::string& device, const std::string& compute_type) {
  if (device != "cpu" && device != "auto" && device != "cuda")
    throw std::invalid_argument("Dispositivo inválido: " + device);
  std::string resolved = "cpu";
  if (device == "auto") {
    resolved = _cuda_available() ? "cuda" : "cpu";
  } else if (device == "cuda") {
    if (!_cuda_available())
      throw std::runtime_error("CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível.");
    resolved = "cuda";
  }
  std::string compute = compute_type;
  if (engine_name == "faster-whisper" && resolved == "cpu" && compute == "float16") compute = "float32";
  return {resolved, compute};
}

void TranscriptionEngine::clear_cache() {
  std::lock_guard lock(_cache_lock);
  _model_cache.clear();
}

bool TranscriptionEngine::_cuda_available() {
  if (!HAS_FASTER_WHISPER) return false;
  try {
    return cuda_device_count() > 0;
  } catch (...) {
    // The reference runtime's tensor library would be asked next; it is not part of this
    // program, so the answer is no.
    config::log_ignored_exception("kelvaro_pro.core.engine", "Falha ao contar os dispositivos CUDA");
    return false;
  }
}

TranscriptionEngine::LoadedModel TranscriptionEngine::_get_model(
    const std::string& engine_name, const std::string& model_size, const std::string& device,
    const std::optional<std::string>& compute_type, const ProgressCallback& progress_callback,
    const DownloadProgressCallback& download_callback) {
  ModelKey key{engine_name, model_size, device, compute_type};
  {
    std::lock_guard lock(_cache_lock);
    if (const auto it = _model_cache.find(key); it != _model_cache.end()) return it->second;
  }
  const std::string model_source =
      has_loader_override() ? model_size
                            : obtain_model(engine_name, model_size, progress_callback, download_callback);
  std::lock_guard lock(_cache_lock);
  if (const auto it = _model_cache.find(key); it != _model_cache.end()) return it->second;
  auto model = load_model(engine_name, model_source, device, compute_type);
  _model_cache.emplace(std::move(key), model);
  return model;
}

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::_transcribe_faster_whisper(
    const std::string& filepath, const std::string& model_size, const std::string& device,
    const std::string& compute_type, const std::string& lang_code,
    const ProgressCallback& progress_callback, const DownloadProgressCallback& download_callback) {
  auto model = _get_model("faster-whisper", model_size, device, compute_type, progress_callback,
                          download_callback);
  auto options = asr::default_transcribe_options(asr::Backend::kFasterWhisper);
  if (lang_code != "auto") options.language = lang_code;
  options.beam_size = 5;
  auto segments = model->transcribe(std::filesystem::path(filepath), options);
  const auto& info = segments.info();
  const double total = info.duration != 0 ? info.duration : 1.0;

  std::vector<Segment> out;
  while (auto s = segments.next()) {
    out.push_back(Segment{s->start, s->end, s->text});
    if (progress_callback) progress_callback(progress_of(s->end, total));
  }
  return {std::move(out), info.language};
}

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::_transcribe_openai_whisper(
    const std::string& filepath, const std::string& model_size, const std::string& device,
    const std::string& lang_code, const ProgressCallback& progress_callback,
    const DownloadProgressCallback& download_callback) {
  auto model = _get_model("openai-whisper", model_size, device, std::nullopt, progress_callback,
                          download_callback);
  auto options = asr::default_transcribe_options(asr::Backend::kOpenAiWhisper);
  if (lang_code != "auto") options.language = lang_code;
  // The whole file is decoded before anything is handed on, as the reference runtime returns.
  auto segments = model->transcribe(std::filesystem::path(filepath), options);
  const auto decoded = segments.all();
  std::string language = segments.info().language;
  if (language.empty()) language = lang_code;

  std::vector<Segment> out;
  out.reserve(decoded.size());
  const double n = static_cast<double>(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    out.push_back(Segment{decoded[i].start, decoded[i].end, decoded[i].text});
    if (progress_callback) progress_callback(static_cast<int>(std::trunc(static_cast<double>(i + 1) / n * 90.0)));
  }
  return {std::move(out), language};
}

void TranscriptionEngine::_set_model_loader(ModelLoader loader) {
  std::lock_guard lock(seam_lock());
  loader_override() = std::move(loader);
}

void TranscriptionEngine::_set_cuda_device_count_query(std::function<int()> query) {
  std::lock_guard lock(seam_lock());
  device_count_override() = std::move(query);
}

size_t TranscriptionEngine::_cache_size() {
  std::lock_guard lock(_cache_lock);
  return _model_cache.size();
}

}  // namespace kelvaro_pro::core
