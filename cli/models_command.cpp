// vocalune models: every size each engine can use, whether it is on disk (and how big) or how big
// its download is; "download" fetches one with a progress bar (Ctrl+C stops it, keeping the part
// already fetched for the next try); "remove" deletes the downloaded copies.

#include "models_command.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "asr/store/model_store.h"
#include "download_bar.h"

namespace vocalune_cli {
namespace {

std::atomic<bool> g_stop{false};
extern "C" void on_models_sigint(int) { g_stop.store(true); }
struct Stopped {};

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vocalune models [--engine E]\n"
      "       vocalune models download NAME [--engine E]\n"
      "       vocalune models remove NAME [--engine E]\n"
      "\n"
      "NAME: a size (see the list), or for faster-whisper any Hugging Face repository id\n"
      "(org/name or org/name@revision). A size comes from its faster-whisper repository, or from\n"
      "openai/whisper-<size> (transformers form) when the hub refuses the first.\n"
      "E: faster-whisper (default) or openai-whisper. faster-whisper models go to the Hugging Face\n"
      "cache (HF_HUB_CACHE, HF_HOME/hub or ~/.cache/huggingface/hub; HF_ENDPOINT, HF_TOKEN), OpenAI\n"
      "checkpoints to openai-whisper's ($XDG_CACHE_HOME/whisper or ~/.cache/whisper).\n"
      "HF_HUB_OFFLINE=1 forbids every download.\n",
      out);
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

int list(const std::vector<asr::ModelEngine>& engines) {
  for (const auto engine : engines) {
    std::printf("%s:\n", std::string(asr::ModelStore::engine_name(engine)).c_str());
    for (const auto& size : asr::ModelStore::sizes(engine)) {
      const auto s = asr::ModelStore::status(engine, size);
      if (s.installed)
        std::printf("  %-18s installed  %9s  %s\n", size.c_str(), megabytes(s.bytes_on_disk).c_str(),
                    s.location.string().c_str());
      else
        std::printf("  %-18s -          %9s  (download)\n", size.c_str(),
                    s.download_bytes ? ("~" + megabytes(s.download_bytes)).c_str() : "?");
    }
  }
  return kExitOk;
}

int download(asr::ModelEngine engine, const std::string& name) {
  if (!asr::ModelStore::is_downloadable(engine, name)) {
    std::fprintf(stderr, "vocalune models: unknown size '%s' for %s (see \"vocalune models\")\n", name.c_str(),
                 std::string(asr::ModelStore::engine_name(engine)).c_str());
    return kExitUsage;
  }
  g_stop.store(false);
  struct sigaction sa {};
  sa.sa_handler = on_models_sigint;
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  sigaction(SIGINT, &sa, &old);
  DownloadBar bar;
  asr::DownloadOptions options;
  options.progress = [&](const asr::DownloadProgress& p) {
    if (g_stop.load()) throw Stopped{};
    bar.show(p);
  };
  int code = kExitOk;
  try {
    const auto where = asr::ModelStore::download(engine, name, options);
    bar.finish();
    std::printf("%s\n", where.string().c_str());
  } catch (const Stopped&) {
    bar.finish();
    std::fprintf(stderr, "vocalune models: download of %s cancelled (the part already fetched is kept)\n",
                 name.c_str());
    code = kExitInterrupted;
  } catch (const std::exception& e) {
    bar.finish();
    std::fprintf(stderr, "vocalune models: %s\n", e.what());
    code = kExitFailure;
  }
  sigaction(SIGINT, &old, nullptr);
  return code;
}

int remove(asr::ModelEngine engine, const std::string& name) {
  if (!asr::ModelStore::is_downloadable(engine, name)) {
    std::fprintf(stderr, "vocalune models: unknown size '%s'\n", name.c_str());
    return kExitUsage;
  }
  try {
    const auto removed = asr::ModelStore::remove(engine, name);
    if (removed.empty()) std::fprintf(stderr, "vocalune models: %s is not on disk\n", name.c_str());
    for (const auto& p : removed) std::printf("removed %s\n", p.string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vocalune models: %s\n", e.what());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int run_models_command(int argc, char** argv) {
  std::vector<std::string> words;
  std::optional<asr::ModelEngine> engine;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return kExitOk;
    }
    if (arg == "--engine") {
      if (i + 1 >= argc || !(engine = asr::ModelStore::engine_from_name(argv[i + 1]))) {
        std::fprintf(stderr, "vocalune models: --engine takes faster-whisper or openai-whisper\n");
        return kExitUsage;
      }
      ++i;
      continue;
    }
    if (arg.starts_with("-")) {
      std::fprintf(stderr, "vocalune models: unknown option '%s'\n\n", arg.c_str());
      print_usage(stderr);
      return kExitUsage;
    }
    words.push_back(arg);
  }
  if (words.empty()) {
    if (engine) return list({*engine});
    return list({asr::ModelEngine::kFasterWhisper, asr::ModelEngine::kOpenAiWhisper});
  }
  const auto chosen = engine.value_or(asr::ModelEngine::kFasterWhisper);
  if (words.size() == 2 && words[0] == "download") return download(chosen, words[1]);
  if (words.size() == 2 && words[0] == "remove") return remove(chosen, words[1]);
  print_usage(stderr);
  return kExitUsage;
}

}  // namespace vocalune_cli
