#include "asr/speech_runtime.h"

#include "asr/device/cpu_device.h"
#include "asr/models/model_locator.h"
#include "asr/models/openai_checkpoint_locator.h"

namespace asr {

LoadedSpeechModel load_speech_model(const SpeechModelRequest& request) {
  LoadedSpeechModel out;
  if (request.backend == Backend::kOpenAiWhisper) {
    out.source = locate_openai_checkpoint(request.model);
    out.precision = Precision::kFloat32;
    out.transcriber = WhisperTranscriber::load_openai_checkpoint(out.source, request.threads);
    return out;
  }
  ModelLoadOptions options;
  options.precision = request.precision;
  options.threads = request.threads;
  out.source = locate_model(request.model);
  out.precision = options.precision;
  out.transcriber = WhisperTranscriber::load(out.source, options);
  return out;
}

void set_default_threads(int threads) { CpuDevice::instance().set_default_threads(threads); }

TranscribeOptions default_transcribe_options(Backend backend) {
  return backend == Backend::kOpenAiWhisper ? TranscribeOptions::openai_whisper() : TranscribeOptions{};
}

}  // namespace asr
