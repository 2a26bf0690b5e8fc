// Transcribes one file with the native runtime and reports wall time, real-time factor, CPU
// time (user + system, load included) and peak resident memory.
//
//   bench_transcribe MEDIA [--model DIR_OR_NAME] [--compute int8|float32] [--threads N]
//                          [--language CODE] [--segments]
//
// A model name is looked up as the application looks it up (Hugging Face cache, then
// $VP_MODELS_DIR or ~/.vocalune-pro/models).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "asr/device/openmp_wait_policy.h"
#include "asr/models/model_locator.h"
#include "asr/pipeline/compute_type.h"
#include "asr/pipeline/whisper_transcriber.h"

int main(int argc, char** argv) {
  asr::restart_with_passive_openmp_wait(argv);  // measure what the application runs
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MEDIA [--model M] [--compute C] [--threads N] [--language L] [--segments]\n", argv[0]);
    return 2;
  }
  std::string media = argv[1], model = "base", compute = "int8", language;
  int threads = 0;
  bool print_segments = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) { std::fprintf(stderr, "%s needs a value\n", a.c_str()); std::exit(2); }
      return argv[++i];
    };
    if (a == "--model") model = value();
    else if (a == "--compute") compute = value();
    else if (a == "--threads") threads = std::stoi(value());
    else if (a == "--language") language = value();
    else if (a == "--segments") print_segments = true;
    else { std::fprintf(stderr, "unknown option %s\n", a.c_str()); return 2; }
  }
  try {
    const auto t0 = std::chrono::steady_clock::now();
    asr::ModelLoadOptions options;
    options.compute_type = asr::resolve_compute_type(compute);
    options.threads = threads;
    auto transcriber = asr::WhisperTranscriber::load(asr::locate_model(model), options);
    const auto t1 = std::chrono::steady_clock::now();
    asr::TranscribeOptions topts;
    topts.language = language;
    auto gen = transcriber->transcribe(std::filesystem::path(media), topts);
    size_t count = 0;
    while (auto s = gen.next()) {
      ++count;
      if (print_segments) {
        nlohmann::ordered_json j;
        j["start"] = s->start;
        j["end"] = s->end;
        j["text"] = s->text;
        j["tokens"] = s->tokens;
        j["temperature"] = s->temperature;
        j["avg_logprob"] = s->avg_logprob;
        j["no_speech_prob"] = s->no_speech_prob;
        std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        std::fflush(stdout);
      }
    }
    const auto t2 = std::chrono::steady_clock::now();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double load_s = std::chrono::duration<double>(t1 - t0).count();
    const double run_s = std::chrono::duration<double>(t2 - t1).count();
    const double duration = gen.info().duration;
    std::fprintf(stderr,
                 "model=%s compute=%s threads=%d language=%s duration=%.2fs segments=%zu load=%.2fs "
                 "transcribe=%.2fs rtf=%.3f cpu=%.2fs peak_rss=%.1fMB\n",
                 model.c_str(), options.compute_type.c_str(), threads, gen.info().language.c_str(),
                 duration, count, load_s, run_s, duration > 0 ? run_s / duration : 0.0,
                 ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6,
                 ru.ru_maxrss / 1024.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
