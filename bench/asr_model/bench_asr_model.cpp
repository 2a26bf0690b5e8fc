// Times one encoder window and 100 decoder steps (greedy and a 5-hypothesis beam) per compute
// type.  Usage: bench_asr_model [size-or-path=base] [threads=0] [compute types...]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asr/models/cpu_whisper_model.h"
#include "asr/models/model_locator.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Prompt + `steps` single-token steps for `batch` hypotheses, reordering like a beam would.
double decode_steps(asr::WhisperModel& model, const asr::EncoderOutput& encoded, int batch,
                    int steps) {
  const bool multilingual = model.is_multilingual();
  const std::vector<int> prompt = multilingual ? std::vector<int>{50258, 50259, 50359, 50363}
                                               : std::vector<int>{50257, 50362};
  auto t0 = Clock::now();
  auto state = model.start(encoded, batch);
  std::vector<float> logits;
  model.decode(*state, std::vector<std::vector<int>>(static_cast<std::size_t>(batch), prompt), logits);
  const int vocab = model.dims().n_vocab;
  std::vector<int> source(static_cast<std::size_t>(batch));
  for (int s = 0; s < steps; ++s) {
    std::vector<std::vector<int>> next(static_cast<std::size_t>(batch));
    for (int b = 0; b < batch; ++b) {
      const float* row = logits.data() + static_cast<std::size_t>(b) * vocab;
      int best = static_cast<int>(std::max_element(row, row + 50256) - row);  // text tokens only
      next[static_cast<std::size_t>(b)] = {best};
      source[static_cast<std::size_t>(b)] = (b + s) % batch;
    }
    if (batch > 1) model.reorder(*state, source);
    model.decode(*state, next, logits);
  }
  return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string size = argc > 1 ? argv[1] : "base";
  const int threads = argc > 2 ? std::stoi(argv[2]) : 0;
  std::vector<std::string> types;
  for (int i = 3; i < argc; ++i) types.emplace_back(argv[i]);
  if (types.empty()) types = {"float32", "int8"};

  const auto dir = asr::locate_model(size);
  const char* wait = std::getenv("OMP_WAIT_POLICY");
  std::printf("model %s (%s), threads %d, OMP_WAIT_POLICY=%s\n", size.c_str(), dir.c_str(), threads,
              wait ? wait : "(unset)");
  for (const auto& type : types) {
    auto t0 = Clock::now();
    auto model = asr::WhisperModel::load(dir, {.compute_type = type, .threads = threads});
    const double load_ms = ms_since(t0);
    const auto& d = model->dims();
    std::vector<float> mel(static_cast<std::size_t>(d.n_mels) * 2 * d.n_audio_ctx);
    for (std::size_t i = 0; i < mel.size(); ++i) mel[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;

    std::unique_ptr<asr::EncoderOutput> encoded = model->encode(mel.data(), 2 * d.n_audio_ctx);  // warm-up
    std::vector<double> enc;
    for (int r = 0; r < 3; ++r) {
      t0 = Clock::now();
      encoded = model->encode(mel.data(), 2 * d.n_audio_ctx);
      enc.push_back(ms_since(t0));
    }
    decode_steps(*model, *encoded, 1, 5);  // warm-up
    const double greedy = decode_steps(*model, *encoded, 1, 100);
    const double beam = decode_steps(*model, *encoded, 5, 100);
    const bool native = static_cast<asr::CpuWhisperModel&>(*model).native_int8();
    std::printf("%-8s%s load %7.0f ms | encoder %7.1f ms | 100 steps: greedy %7.1f ms (%.2f ms/step), "
                "beam 5 %7.1f ms (%.2f ms/step)\n",
                type.c_str(), type == "int8" && !native ? " (widened)" : "", load_ms, median(enc),
                greedy, greedy / 100, beam, beam / 100);
  }
}
