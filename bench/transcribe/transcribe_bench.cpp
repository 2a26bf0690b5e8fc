// Transcribes one file with the native runtime and reports wall time, real-time factor, CPU
// time (user + system, load included), the model's load time (wall and CPU) and peak resident
// memory.
//
//   bench_transcribe MEDIA [--engine faster-whisper|openai-whisper] [--model DIR_OR_NAME]
//                          [--compute int8|float32] [--threads N] [--language CODE] [--segments]
//                          [--memory-trace] [--word-timestamps]
//   --word-timestamps  times every word (the runtimes' word_timestamps=True)
//   --memory-trace  prints, each time the decoded audio passes another 5 minutes, the elapsed
//                   time and the resident and peak memory at that moment, then the growth of the
//                   peak from the 5-minute mark to the end (a long recording should not raise it)
//
// A model name is looked up as the application looks it up: for "faster-whisper" a folder
// (Hugging Face cache, then $VP_MODELS_DIR or ~/.vocalune-pro/models), for "openai-whisper" a
// checkpoint (.pt: openai-whisper's cache, then the program's model folder; float32 only).
// reference_bench.py and reference_openai_bench.py give the reference runtimes' figures.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "asr/device/cpu_device.h"
#include "asr/device/openmp_wait_policy.h"
#include "asr/models/precision.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "asr/store/model_store.h"
#include "platform/own_process.h"

int main(int argc, char** argv) {
  asr::restart_with_short_openmp_spin(argv);  // measure what the application runs
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s MEDIA [--engine E] [--model M] [--compute C] [--threads N] [--language L] [--segments]\n",
                 argv[0]);
    return 2;
  }
  std::string media = argv[1], engine = "faster-whisper", model = "base", compute = "int8", language;
  int threads = 0;
  bool print_segments = false, memory_trace = false, word_timestamps = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--engine")
      engine = value();
    else if (a == "--model")
      model = value();
    else if (a == "--compute")
      compute = value();
    else if (a == "--threads")
      threads = std::stoi(value());
    else if (a == "--language")
      language = value();
    else if (a == "--segments")
      print_segments = true;
    else if (a == "--memory-trace")
      memory_trace = true;
    else if (a == "--word-timestamps")
      word_timestamps = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // CPU time of the process so far (every thread, user + system), in seconds.
  auto cpu_seconds = [] {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  };
  try {
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    asr::ModelLoadOptions options;
    options.precision = asr::parse_compute_type(compute);
    options.threads = threads;
    std::shared_ptr<asr::WhisperTranscriber> transcriber;
    asr::TranscribeOptions topts;
    if (engine == "openai-whisper") {
      options.precision = asr::Precision::kFloat32;
      transcriber = asr::WhisperTranscriber::load_openai_checkpoint(
          asr::ModelStore::locate(asr::ModelEngine::kOpenAiWhisper, model), threads);
      topts = asr::TranscribeOptions::openai_whisper();
    } else if (engine == "faster-whisper") {
      transcriber =
          asr::WhisperTranscriber::load(asr::ModelStore::locate(asr::ModelEngine::kFasterWhisper, model), options);
    } else {
      std::fprintf(stderr, "unknown engine %s\n", engine.c_str());
      return 2;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double load_cpu = cpu_seconds() - cpu0;  // on a busy machine, the load's work without the wait for a core
    topts.language = language;
    topts.word_timestamps = word_timestamps;
    auto gen = transcriber->transcribe(std::filesystem::path(media), topts);
    size_t count = 0, words = 0;
    double next_mark = 300, peak_at_5 = -1;
    while (auto s = gen.next()) {
      ++count;
      words += s->words.size();
      if (memory_trace && s->end >= next_mark) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        const platform::ResidentMemory memory = platform::resident_memory();
        const double peak = memory.peak_mib;
        if (peak_at_5 < 0) peak_at_5 = peak;
        std::fprintf(stderr, "memory at %5.1f min: elapsed=%.1fs rss=%.1fMB peak=%.1fMB\n", s->end / 60, elapsed,
                     memory.current_mib, peak);
        while (next_mark <= s->end) next_mark += 300;
      }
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
    std::fprintf(
        stderr,
        "engine=%s model=%s compute=%s threads=%d language=%s duration=%.2fs segments=%zu words=%zu load=%.2fs "
        "load_cpu=%.2fs transcribe=%.2fs rtf=%.3f cpu=%.2fs peak_rss=%.1fMB\n",
        engine.c_str(), model.c_str(), asr::precision_name(options.precision),
        threads > 0 ? threads : asr::CpuDevice::instance().default_threads(), gen.info().language.c_str(), duration,
        count, words, load_s, load_cpu, run_s, duration > 0 ? run_s / duration : 0.0,
        ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6,
        ru.ru_maxrss / 1024.0);
    if (memory_trace && peak_at_5 >= 0)
      std::fprintf(stderr, "peak growth after 5 min: %+.1fMB\n", platform::resident_memory().peak_mib - peak_at_5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
