#pragma once
// The transcription engine: checks a request, resolves device and compute type, keeps loaded
// speech models for the life of the process and runs a back-end over one media file.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "asr/store/download_progress.h"
#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/transcription_request.h"

namespace asr {
class WhisperTranscriber;
}

namespace kelvaro_pro::core {

// Availability of the back-ends, fixed when the program starts: both run on the built-in speech
// runtime (CTranslate2-format folders for "faster-whisper", OpenAI checkpoints for
// "openai-whisper").
inline bool HAS_FASTER_WHISPER = true;
inline bool HAS_OPENAI_WHISPER = true;

// Called with a percentage from 0 to 90; may throw to stop the transcription. Besides each new percentage it hears the
// last one again at every window and decoding step (several times a second while the work goes on), so that a stop is
// seen promptly.
using ProgressCallback = std::function<void(int)>;
// Told how the download of a missing model goes (several times a second); may throw to cancel it
// (the partial file stays for the next try). Without one, the progress callback is called with 0
// instead, so that its exception cancels the download too.
using DownloadProgressCallback = std::function<void(const asr::DownloadProgress&)>;

// What a transcription with given settings runs on, found without loading anything.
struct PlannedHardware {
  // The resolved device; absent when "cuda" is asked for and no CUDA device is there (a
  // transcription then fails with the CUDA message).
  std::optional<Device> device;
  // The precision the runtime computes in: int8 or float32 on the processor for
  // "faster-whisper", float32 for every "openai-whisper" checkpoint.
  ComputeType computes_in = ComputeType::kFloat32;
};

class TranscriptionEngine {
 public:
  TranscriptionEngine() = delete;

  using LoadedModel = std::shared_ptr<asr::WhisperTranscriber>;
  // (engine, model size or path, resolved device, resolved compute type or absent)
  using ModelKey = std::tuple<Engine, std::string, Device, std::optional<ComputeType>>;
  using ModelLoader = std::function<LoadedModel(Engine engine, const std::string& model_size, Device device,
                                                const std::optional<ComputeType>& compute_type)>;

  // Returns (segments, language) of one media file with the request's engine, model, device,
  // compute type, language and word timing (its export choices are not used here). A model size that is not
  // on disk is downloaded first (never with HF_HUB_OFFLINE set), told to `download_callback`.
  static std::pair<std::vector<Segment>, std::string> transcribe(
      const TranscriptionRequest& request, const std::string& filepath,
      const ProgressCallback& progress_callback = nullptr, const DownloadProgressCallback& download_callback = nullptr);

  // The same from text: the engine name, then the availability of its back-end, then the
  // device and the compute type are checked, each with its own message, before the typed form
  // runs. `options`: further named options; only "language" (when not empty) has an effect,
  // replacing lang_code.
  static std::pair<std::vector<Segment>, std::string> transcribe(
      const std::string& engine_name, const std::string& filepath, const std::string& model_size = "base",
      const std::string& device = "auto", const std::string& compute_type = "int8",
      const std::string& lang_code = "auto", const ProgressCallback& progress_callback = nullptr,
      const std::map<std::string, std::string>& options = {},
      const DownloadProgressCallback& download_callback = nullptr);

  // (resolved device, resolved compute type). The device is kCpu or kCuda. For
  // "faster-whisper" on the processor the compute type becomes the precision the processor
  // computes in: kInt8 for "int8" and its mixed forms, kFloat32 for every other (so "auto",
  // "float16" and "float32" share one loaded model); otherwise it stays as it is.
  static std::pair<Device, ComputeType> resolve_hardware(Engine engine, Device device, ComputeType compute_type);

  // The same from text. An engine name other than "faster-whisper" changes no compute type, and
  // a compute type the runtime does not know is passed on unchanged.
  static std::pair<std::string, std::string> resolve_hardware(const std::string& engine_name, const std::string& device,
                                                              const std::string& compute_type);

  // The device and precision that transcribe() would use for these settings (the CUDA probe
  // is asked at most once); never throws.
  static PlannedHardware planned_hardware(Engine engine, Device device, ComputeType compute_type);

  static void clear_cache();

  static bool _cuda_available();

  // Downloads a missing model size first, outside the cache lock (a long download never holds
  // up clear_cache), reporting to `download_callback` or, without one, `progress_callback` (0).
  static LoadedModel _get_model(Engine engine, const std::string& model_size, Device device,
                                const std::optional<ComputeType>& compute_type = std::nullopt,
                                const ProgressCallback& progress_callback = nullptr,
                                const DownloadProgressCallback& download_callback = nullptr);

  static std::pair<std::vector<Segment>, std::string> _transcribe_faster_whisper(
      const std::string& filepath, const std::string& model_size, Device device, ComputeType compute_type,
      const std::string& lang_code, const ProgressCallback& progress_callback,
      const DownloadProgressCallback& download_callback = nullptr, bool word_timestamps = false);

  static std::pair<std::vector<Segment>, std::string> _transcribe_openai_whisper(
      const std::string& filepath, const std::string& model_size, Device device, const std::string& lang_code,
      const ProgressCallback& progress_callback, const DownloadProgressCallback& download_callback = nullptr,
      bool word_timestamps = false);

  // Test seams: replace the model loader and the CUDA device count query (nullptr restores
  // the built-in ones). The device count query may throw to stand for a failing query.
  static void _set_model_loader(ModelLoader loader);
  static void _set_cuda_device_count_query(std::function<int()> query);
  static size_t _cache_size();

 private:
  // Throws the runtime error of a back-end that is not available.
  static void _require_available(Engine engine);

  static inline std::map<ModelKey, LoadedModel> _model_cache;
  static inline std::mutex _cache_lock;
};

}  // namespace kelvaro_pro::core
