#pragma once
// The speech runtime as the rest of the program sees it: load a Whisper model in either of the
// two forms it reads, with typed options, and transcribe media with it. Nothing below this
// header (layers, decoding, file formats) is needed by its users.

#include <filesystem>
#include <memory>
#include <string>

#include "asr/models/precision.h"
#include "asr/pipeline/transcribe_options.h"
#include "asr/pipeline/whisper_transcriber.h"

namespace asr {

// Which reference runtime a model is loaded and run like.
enum class Backend {
  kFasterWhisper,  // CTranslate2 model folders; faster-whisper's transcribe() rules
  kOpenAiWhisper,  // OpenAI checkpoints (.pt); openai-whisper's transcribe() rules, float32
};

struct SpeechModelRequest {
  Backend backend = Backend::kFasterWhisper;
  std::string model = "base";                 // a size name ("base", "large-v3", ...) or a path to a folder / .pt
  Precision precision = Precision::kFloat32;  // only kFasterWhisper uses it (checkpoints: float32)
  int threads = 0;                            // 0: the process's default (set_default_threads)
};

struct LoadedSpeechModel {
  std::shared_ptr<WhisperTranscriber> transcriber;
  std::filesystem::path source;               // the folder or checkpoint it was read from
  Precision precision = Precision::kFloat32;  // what it computes in
};

// Finds the model as the back-end's reference runtime would and loads it. Throws
// std::runtime_error naming the model and every place looked in when it is missing, and the file
// when it is unreadable.
LoadedSpeechModel load_speech_model(const SpeechModelRequest& request);

// The transcription options with the back-end's reference defaults.
TranscribeOptions default_transcribe_options(Backend backend);

// How many CUDA devices the runtime can compute on.
int cuda_device_count();

// The thread count of every model loaded with 0 threads (the program's models are): `threads`
// > 0, or 0 for every core the process may run on (its affinity mask), which is the default.
// Throws std::invalid_argument on a negative count.
void set_default_threads(int threads);

}  // namespace asr
