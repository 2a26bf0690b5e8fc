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

#include "kelvaro_pro/core/segment.h"

namespace asr {
class WhisperTranscriber;
}

namespace kelvaro_pro::core {

// Availability of the back-ends, fixed when the program starts: both run on the built-in speech
// runtime (CTranslate2-format folders for "faster-whisper", OpenAI checkpoints for
// "openai-whisper").
inline bool HAS_FASTER_WHISPER = true;
inline bool HAS_OPENAI_WHISPER = true;

// Called with a percentage from 0 to 90; may throw to stop the transcription.
using ProgressCallback = std::function<void(int)>;

class TranscriptionEngine {
 public:
  TranscriptionEngine() = delete;

  using LoadedModel = std::shared_ptr<asr::WhisperTranscriber>;
  // (engine name, model size, resolved device, compute type or absent)
  using ModelKey = std::tuple<std::string, std::string, std::string, std::optional<std::string>>;
  using ModelLoader = std::function<LoadedModel(const std::string& engine_name,
                                                const std::string& model_size,
                                                const std::string& device,
                                                const std::optional<std::string>& compute_type)>;

  // Returns (segments, language). `options`: further named options; only "language" (when
  // not empty) has an effect, replacing lang_code.
  static std::pair<std::vector<Segment>, std::string> transcribe(
      const std::string& engine_name, const std::string& filepath,
      const std::string& model_size = "base", const std::string& device = "auto",
      const std::string& compute_type = "int8", const std::string& lang_code = "auto",
      const ProgressCallback& progress_callback = nullptr,
      const std::map<std::string, std::string>& options = {});

  // (resolved device, resolved compute type).
  static std::pair<std::string, std::string> resolve_hardware(const std::string& engine_name,
                                                              const std::string& device,
                                                              const std::string& compute_type);

  static void clear_cache();

  static bool _cuda_available();

  static LoadedModel _get_model(const std::string& engine_name, const std::string& model_size,
                                const std::string& device,
                                const std::optional<std::string>& compute_type = std::nullopt);

  static std::pair<std::vector<Segment>, std::string> _transcribe_faster_whisper(
      const std::string& filepath, const std::string& model_size, const std::string& device,
      const std::string& compute_type, const std::string& lang_code,
      const ProgressCallback& progress_callback);

  static std::pair<std::vector<Segment>, std::string> _transcribe_openai_whisper(
      const std::string& filepath, const std::string& model_size, const std::string& device,
      const std::string& lang_code, const ProgressCallback& progress_callback);

  // Test seams: replace the model loader and the CUDA device count query (nullptr restores
  // the built-in ones). The device count query may throw to stand for a failing query.
  static void _set_model_loader(ModelLoader loader);
  static void _set_cuda_device_count_query(std::function<int()> query);
  static size_t _cache_size();

 private:
  static inline std::map<ModelKey, LoadedModel> _model_cache;
  static inline std::mutex _cache_lock;
};

}  // namespace kelvaro_pro::core
