/*
 * Turns one media file into segments and a language, with progress that stops at 90. Both forms of
 * transcribe end in the typed one, which checks the back-end, settles the hardware and hands over
 * to one routine per back-end. That routine gets its model from _get_model, which finds or
 * downloads the files, loads them and keeps the model for later calls. _cache_lock guards the
 * model cache and seam_lock the two test overrides; where both are held, _cache_lock is taken
 * first. A caller stops the work by throwing from a callback.
 */
#include "kelvaro_pro/core/engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "asr/audio/media_log.h"
#include "asr/speech_runtime.h"
#include "asr/store/model_store.h"
#include "kelvaro_pro/config/logging_setup.h"

namespace kelvaro_pro::core {
namespace {

// FFmpeg's own complaints about a media file (one per file) go to the log, never to standard
// error.
[[maybe_unused]] const bool kMediaLogRouted = [] {
  // Registered while this file's globals are initialized. The logger is a static inside the
  // callback, so it is fetched at the first message and not during that start-up phase.
  asr::set_media_log_sink([](const std::string& file, const std::string& message) {
    static const auto log = config::get_logger("kelvaro_pro.core.engine");
    if (file.empty())
      log->warn("FFmpeg: {}", message);
    else
      log->warn("FFmpeg ao ler {}: {}", file, message);
  });
  return true;
}();

// The mutex and both overrides are function-local statics, built on first use, so they are ready
// even if another file's global initializer reaches them early. This one mutex guards both
// overrides.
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
    // The override runs with the lock held, so it must not call the setters below, which take the
    // same non-recursive mutex. The inner block releases the lock before the real probe is asked.
    std::lock_guard lock(seam_lock());
    if (device_count_override()) return device_count_override()();
  }
  return asr::cuda_device_count();
}

TranscriptionEngine::LoadedModel load_model(Engine engine, const std::string& model_size, Device device,
                                            const std::optional<ComputeType>& compute_type) {
  {
    // As with the device count, the override runs under seam_lock. When _get_model is the caller,
    // _cache_lock is held as well, so no code may take these two in the opposite order.
    std::lock_guard lock(seam_lock());
    if (loader_override()) return loader_override()(engine, model_size, device, compute_type);
  }
  auto log = config::get_logger("kelvaro_pro.core.engine");
  asr::SpeechModelRequest request;
  request.backend = engine == Engine::kOpenAiWhisper ? asr::Backend::kOpenAiWhisper : asr::Backend::kFasterWhisper;
  request.source = model_size;
  // OpenAI checkpoints run in float32 on the processor, whatever compute type was chosen.
  if (compute_type) request.precision = is_int8(*compute_type) ? asr::Precision::kInt8 : asr::Precision::kFloat32;
  log->info("Carregando modelo '{}' de {} ({})", model_size, engine_name(engine), device_name(device));
  auto loaded = asr::load_speech_model(request);
  log->info("Modelo '{}' de {} carregado ({}, {}, {})", model_size, engine_name(engine), device_name(device),
            asr::precision_name(loaded.precision), loaded.source.string());
  return loaded.transcriber;
}

// Lets _get_model hand the bare model name to a substitute loader without searching the disk or
// downloading anything.
bool has_loader_override() {
  std::lock_guard lock(seam_lock());
  return static_cast<bool>(loader_override());
}

// The folder or file the model name leads to: a size or hub repository on disk (downloaded first
// when missing), or a path. Throws the store's message when there is none.
std::string obtain_model(Engine chosen, const std::string& model_size, const ProgressCallback& progress_callback,
                         const DownloadProgressCallback& download_callback) {
  // The qualified call is needed because the local variable hides the function of the same name.
  // The name must be one the store knows, since the result of engine_from_name is dereferenced
  // directly on the next line.
  const std::string engine_name(kelvaro_pro::core::engine_name(chosen));
  const auto engine = *asr::ModelStore::engine_from_name(engine_name);
  if (!asr::ModelStore::is_downloadable(engine, model_size))
    return asr::ModelStore::locate(engine, model_size).string();
  if (const auto found = asr::ModelStore::find(engine, model_size)) return found->string();
  auto log = config::get_logger("kelvaro_pro.core.engine");
  log->info("Modelo '{}' de {} ausente do disco: baixando", model_size, engine_name);
  // Without a download callback the ordinary progress callback hears 0 at each download report,
  // which gives it the chance to throw. With neither, the options keep their default. The lambda
  // holds a reference, which is enough because it is used during this call.
  asr::DownloadOptions options;
  if (download_callback)
    options.progress = download_callback;
  else if (progress_callback)
    options.progress = [&](const asr::DownloadProgress&) { progress_callback(0); };
  const auto where = asr::ModelStore::download(engine, model_size, options);
  log->info("Modelo '{}' de {} baixado em {}", model_size, engine_name, where.string());
  return where.string();
}

// The interrupt of a transcription: the callback hears again the last percentage it was given
// (`reported`), at every window and decoding step, so that its exception (a cancellation) stops
// the work within a fraction of a second even where no segment comes (long silence or noise,
// language detection, the "openai-whisper" back-end's decoding of the whole file).
asr::Interrupt repeat_progress(const ProgressCallback& progress_callback, const int& reported) {
  // An empty callback gives an empty interrupt. Otherwise both arguments are held by reference, so
  // the callback and the counter must outlive the transcription, and a later change of the counter
  // is what the next interrupt repeats.
  if (!progress_callback) return {};
  return [&progress_callback, &reported] { progress_callback(reported); };
}

std::vector<Word> words_of(const asr::TranscribedSegment& segment) {
  std::vector<Word> words;
  words.reserve(segment.words.size());
  for (const auto& w : segment.words) words.push_back({w.start, w.end, w.word, w.probability});
  return words;
}

int progress_of(double end, double total) {
  // Fractions are cut off: an end of 30 s in 120 s gives 22.5, so 22. An end past the total is
  // capped: 130 of 120 gives 97, so 90. The cap comes before the cast, which keeps a huge quotient
  // from overflowing int. The total must not be zero.
  const double value = std::trunc(end / total * 90.0);
  return static_cast<int>(std::min(90.0, value));
}

}  // namespace

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::transcribe(
    const TranscriptionRequest& request, const std::string& filepath, const ProgressCallback& progress_callback,
    const DownloadProgressCallback& download_callback) {
  // Comes before the hardware and the model, so a back-end that is not built in is reported before
  // a missing CUDA device and before any download.
  _require_available(request.engine);
  const auto [device, compute] = resolve_hardware(request.engine, request.device, request.compute_type);
  if (request.engine == Engine::kFasterWhisper)
    return _transcribe_faster_whisper(filepath, request.model, device, compute, request.language, progress_callback,
                                      download_callback, request.word_timestamps);
  return _transcribe_openai_whisper(filepath, request.model, device, request.language, progress_callback,
                                    download_callback, request.word_timestamps);
}

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::transcribe(
    const std::string& engine_name, const std::string& filepath, const std::string& model_size,
    const std::string& device, const std::string& compute_type, const std::string& lang_code,
    const ProgressCallback& progress_callback, const std::map<std::string, std::string>& options,
    const DownloadProgressCallback& download_callback) {
  // The texts are checked in a fixed order: engine, availability, device, compute type. With
  // several bad values the caller therefore sees the error of the first; model and language are
  // not checked here.
  TranscriptionRequest request;
  request.engine = parse_engine(engine_name);
  _require_available(request.engine);
  request.device = parse_device(device);
  // Only the "faster-whisper" back-end has a compute type; the other ignores whatever it is given.
  if (request.engine == Engine::kFasterWhisper) request.compute_type = parse_compute_type(compute_type);
  request.model = model_size;
  request.language = lang_code;
  // A non-empty "language" entry wins over lang_code: "auto" with an option of "pt" asks for "pt".
  // Other keys in the map are not read.
  if (const auto it = options.find("language"); it != options.end() && !it->second.empty())
    request.language = it->second;
  return transcribe(request, filepath, progress_callback, download_callback);
}

void TranscriptionEngine::_require_available(Engine engine) {
  if (engine == Engine::kFasterWhisper && !HAS_FASTER_WHISPER)
    throw std::runtime_error("Faster-Whisper foi selecionado, mas não está instalado.");
  if (engine == Engine::kOpenAiWhisper && !HAS_OPENAI_WHISPER)
    throw std::runtime_error("OpenAI Whisper foi selecionado, mas não está instalado.");
}

// An explicit CUDA choice throws when no device is found, whereas an automatic one falls back to
// the processor. A processor choice does not probe for devices at all.
std::pair<Device, ComputeType> TranscriptionEngine::resolve_hardware(Engine engine, Device device,
                                                                     ComputeType compute_type) {
  Device resolved = Device::kCpu;
  if (device == Device::kAuto) {
    resolved = _cuda_available() ? Device::kCuda : Device::kCpu;
  } else if (device == Device::kCuda) {
    if (!_cuda_available())
      throw std::runtime_error("CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível.");
    resolved = Device::kCuda;
  }
  // On the processor "faster-whisper" keeps just two cases: the int8 types become kInt8 and the
  // rest become kFloat32. On CUDA, or with the other engine, the type passes through unchanged.
  ComputeType compute = compute_type;
  if (engine == Engine::kFasterWhisper && resolved == Device::kCpu)
    compute = is_int8(compute_type) ? ComputeType::kInt8 : ComputeType::kFloat32;
  return {resolved, compute};
}

std::pair<std::string, std::string> TranscriptionEngine::resolve_hardware(const std::string& engine_name,
                                                                          const std::string& device,
                                                                          const std::string& compute_type) {
  // Only "faster-whisper" changes a compute type; any other name is resolved like "openai-whisper".
  const Engine engine = engine_name == "faster-whisper" ? Engine::kFasterWhisper : Engine::kOpenAiWhisper;
  ComputeType typed = ComputeType::kInt8;
  bool known = true;
  try {
    typed = parse_compute_type(compute_type);
  } catch (const std::runtime_error&) {
    known = false;
  }
  const auto [resolved_device, resolved_compute] = resolve_hardware(engine, parse_device(device), typed);
  return {std::string(device_name(resolved_device)),
          known ? std::string(compute_type_name(resolved_compute)) : compute_type};
}

// Tells what a transcription would run on without loading a model. Where resolve_hardware throws
// for a CUDA choice with no device, this returns an empty device, so that a caller can show the
// situation instead of handling an error.
PlannedHardware TranscriptionEngine::planned_hardware(Engine engine, Device device, ComputeType compute_type) {
  PlannedHardware plan;
  if (device == Device::kCuda && !_cuda_available()) {
    plan.device = std::nullopt;
    plan.computes_in = engine == Engine::kOpenAiWhisper ? ComputeType::kFloat32 : compute_type;
    return plan;
  }
  // kCuda is known to be there by now: resolving asks the probe again only for kAuto.
  const auto [resolved, compute] =
      device == Device::kCuda ? std::pair{Device::kCuda, compute_type} : resolve_hardware(engine, device, compute_type);
  plan.device = resolved;
  // OpenAI checkpoints are read and computed in float32 (load_model), whatever was chosen.
  plan.computes_in = engine == Engine::kOpenAiWhisper ? ComputeType::kFloat32 : compute;
  return plan;
}

// Empties the cache for all engines and devices; the next request for a model loads it again. It
// waits while _get_model is loading, since that holds the same lock.
void TranscriptionEngine::clear_cache() {
  std::lock_guard lock(_cache_lock);
  _model_cache.clear();
}

bool TranscriptionEngine::_cuda_available() {
  // Without "faster-whisper" the answer is no and the probe is not asked.
  if (!HAS_FASTER_WHISPER) return false;
  try {
    // A probe that throws counts as no device: kAuto then goes to the processor, and an explicit
    // kCuda gets the error of resolve_hardware.
    return cuda_device_count() > 0;
  } catch (...) {
    // The reference runtime's tensor library would be asked next; it is not part of this
    // program, so the answer is no.
    config::log_ignored_exception("kelvaro_pro.core.engine", "Falha ao contar os dispositivos CUDA");
    return false;
  }
}

TranscriptionEngine::LoadedModel TranscriptionEngine::_get_model(Engine engine, const std::string& model_size,
                                                                 Device device,
                                                                 const std::optional<ComputeType>& compute_type,
                                                                 const ProgressCallback& progress_callback,
                                                                 const DownloadProgressCallback& download_callback) {
  // The key holds the name as requested, not the path found for it. The "openai-whisper" routine
  // passes no compute type, so its requests share one entry per model and device whatever type was
  // chosen.
  ModelKey key{engine, model_size, device, compute_type};
  {
    std::lock_guard lock(_cache_lock);
    if (const auto it = _model_cache.find(key); it != _model_cache.end()) return it->second;
  }
  // Done between the two locked sections, so a long download does not block calls whose model is
  // already in the cache.
  const std::string model_source =
      has_loader_override() ? model_size : obtain_model(engine, model_size, progress_callback, download_callback);
  std::lock_guard lock(_cache_lock);
  // Looks again because another thread may have loaded the same model while the lock was free.
  // From here the lock is held through the load, so two threads cannot both load one key; loads of
  // different models wait for each other too. If loading throws, nothing is stored and the next
  // call tries again.
  if (const auto it = _model_cache.find(key); it != _model_cache.end()) return it->second;
  auto model = load_model(engine, model_source, device, compute_type);
  _model_cache.emplace(std::move(key), model);
  return model;
}

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::_transcribe_faster_whisper(
    const std::string& filepath, const std::string& model_size, Device device, ComputeType compute_type,
    const std::string& lang_code, const ProgressCallback& progress_callback,
    const DownloadProgressCallback& download_callback, bool word_timestamps) {
  auto model =
      _get_model(Engine::kFasterWhisper, model_size, device, compute_type, progress_callback, download_callback);
  auto options = asr::default_transcribe_options(asr::Backend::kFasterWhisper);
  // "auto" is not passed on as a language; it leaves the back-end's default in place.
  if (lang_code != "auto") options.language = lang_code;
  options.beam_size = 5;
  // Declared before the segments that use it through the interrupt, and so destroyed after them.
  int reported = 0;
  options.interrupt = repeat_progress(progress_callback, reported);
  options.word_timestamps = word_timestamps;
  auto segments = model->transcribe(std::filesystem::path(filepath), options);
  const auto& info = segments.info();
  // Keeps progress_of from dividing by zero when no duration is known. With 1.0 in its place, a
  // segment ending at 0.5 s reports 45, and one ending at 1 s or later reports 90.
  const double total = info.duration != 0 ? info.duration : 1.0;

  std::vector<Segment> out;
  while (auto s = segments.next()) {
    out.push_back(Segment{s->start, s->end, s->text, words_of(*s)});
    // Updated before the callback runs, so the interrupts during the next segment repeat this
    // percentage and not an older one.
    reported = progress_of(s->end, total);
    if (progress_callback) progress_callback(reported);
  }
  return {std::move(out), info.language};
}

std::pair<std::vector<Segment>, std::string> TranscriptionEngine::_transcribe_openai_whisper(
    const std::string& filepath, const std::string& model_size, Device device, const std::string& lang_code,
    const ProgressCallback& progress_callback, const DownloadProgressCallback& download_callback,
    bool word_timestamps) {
  auto model =
      _get_model(Engine::kOpenAiWhisper, model_size, device, std::nullopt, progress_callback, download_callback);
  auto options = asr::default_transcribe_options(asr::Backend::kOpenAiWhisper);
  if (lang_code != "auto") options.language = lang_code;
  // The whole file is decoded before anything is handed on, as the reference runtime returns;
  // meanwhile the callback hears 0 at every window and decoding step.
  int reported = 0;
  options.interrupt = repeat_progress(progress_callback, reported);
  options.word_timestamps = word_timestamps;
  auto segments = model->transcribe(std::filesystem::path(filepath), options);
  const auto decoded = segments.all();
  std::string language = segments.info().language;
  // When the back-end names no language the requested code is returned, which may be "auto".
  if (language.empty()) language = lang_code;

  std::vector<Segment> out;
  out.reserve(decoded.size());
  const double n = static_cast<double>(decoded.size());
  // Progress here counts converted segments, not time: four segments report 22, 45, 67 and 90.
  // With no segments the loop does not run, so there is no division by zero and no report.
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    out.push_back(Segment{decoded[i].start, decoded[i].end, decoded[i].text, words_of(decoded[i])});
    if (progress_callback) progress_callback(static_cast<int>(std::trunc(static_cast<double>(i + 1) / n * 90.0)));
  }
  return {std::move(out), language};
}

// An empty function brings back the real loader. Models already in the cache stay there and are
// still returned for their keys, so clear_cache is needed for a new loader to be asked about them.
void TranscriptionEngine::_set_model_loader(ModelLoader loader) {
  std::lock_guard lock(seam_lock());
  loader_override() = std::move(loader);
}

// An empty function brings back the runtime's own count. The answer is not kept, so a change takes
// effect at the next probe.
void TranscriptionEngine::_set_cuda_device_count_query(std::function<int()> query) {
  std::lock_guard lock(seam_lock());
  device_count_override() = std::move(query);
}

size_t TranscriptionEngine::_cache_size() {
  std::lock_guard lock(_cache_lock);
  return _model_cache.size();
}

}  // namespace kelvaro_pro::core
