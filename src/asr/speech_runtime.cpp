#include "asr/speech_runtime.h"

#include "asr/device/cpu_device.h"

namespace asr {

LoadedSpeechModel load_speech_model(const SpeechModelRequest& request) {
  LoadedSpeechModel out;
  if (request.backend == Backend::kOpenAiWhisper) {
    out.source = request.source;
    out.precision = Precision::kFloat32;
    out.transcriber = WhisperTranscriber::load_openai_checkpoint(out.source, request.threads);
    return out;
  }
  ModelLoadOptions options;
  options.precision = request.precision;
  options.threads = request.threads;
  out.source = request.source;
  out.precision = options.precision;
  out.transcriber = WhisperTranscriber::load(out.source, options);
  return out;
}

void set_default_threads(int threads) { CpuDevice::instance().set_default_threads(threads); }

TranscribeOptions default_transcribe_options(Backend backend) {
  return backend == Backend::kOpenAiWhisper ? TranscribeOptions::openai_whisper() : TranscribeOptions{};
}

}  // namespace asr
