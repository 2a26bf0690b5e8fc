// Times one encoder window and 100 decoder steps (greedy and a 5-hypothesis beam, after a prompt
// of previous text as the transcription loop feeds it) per compute type, beside the floors this
// machine allows: the encoder window's arithmetic at the measured peak of a large matrix product,
// and the bytes one beam-5 step must read (weights used per step, the window's cross-attention
// keys/values and the self-attention cache) at the measured memory read bandwidth.
// Usage: bench_asr_model [size-or-path=base] [threads=0] [compute types...]

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "asr/models/precision.h"
#include "asr/device/cpu_device.h"
#include "asr/models/cpu_whisper_model.h"
#include "asr/primitives/int8_product.h"
#include "asr/primitives/weight_matrix.h"
#include "asr/store/model_store.h"
#include "platform/own_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// CPU time of the process (every thread) in ms: on a loaded machine, with one thread, the work
// done without the time spent waiting for a core.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Positions of previous text the transcription loop feeds before each window (its longest prompt).
constexpr int kPreviousText = 223;

// A window's decoding as the transcription loop runs it: one hypothesis reads the previous text
// and the start tokens, then opens into `batch` hypotheses for `steps` single-token steps,
// reordered like a beam would. Returns the wall time of the steps in ms (the prompt excluded);
// adds their CPU time to *cpu when given.
double decode_steps(asr::WhisperModel& model, const asr::EncoderOutput& encoded, int batch, int steps,
                    double* cpu = nullptr) {
  const bool multilingual = model.is_multilingual();
  std::vector<int> prompt{multilingual ? 50361 : 50360};  // <|startofprev|>
  for (int i = 0; i < kPreviousText; ++i) prompt.push_back(220 + (i * 37) % 5000);
  if (multilingual)
    prompt.insert(prompt.end(), {50258, 50259, 50359, 50363});
  else
    prompt.insert(prompt.end(), {50257, 50362});
  auto state = model.start(encoded, 1);
  std::vector<float> logits;
  model.decode(*state, {prompt}, logits);
  if (batch > 1) model.reorder(*state, std::vector<int>(static_cast<std::size_t>(batch), 0));
  for (int b = 1; b < batch; ++b) logits.insert(logits.end(), logits.begin(), logits.begin() + model.dims().n_vocab);
  const double cpu0 = cpu_ms();
  auto t0 = Clock::now();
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
  if (cpu) *cpu += cpu_ms() - cpu0;
  return ms_since(t0);
}

// A window's log-mel input: fixed values in [-0.5, 0.5) (the timings do not depend on them).
std::vector<float> window_input(const asr::WhisperDims& d) {
  std::vector<float> mel(static_cast<std::size_t>(d.n_mels) * 2 * d.n_audio_ctx);
  for (std::size_t i = 0; i < mel.size(); ++i) mel[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
  return mel;
}

// Operations per second of the encoder's feed-forward product (1500 x 2048 x 512, weights packed
// as the model packs them), best of several runs.
double gemm_peak(asr::ElementType type) {
  const std::int64_t m = 1500, n = 2048, k = 512;
  std::vector<std::int8_t> a8(static_cast<std::size_t>(m * k), 3), w8(static_cast<std::size_t>(n * k), -2);
  std::vector<float> af(static_cast<std::size_t>(m * k), 0.25f), wf(static_cast<std::size_t>(n * k), -0.5f);
  std::vector<float> c(static_cast<std::size_t>(m * n));
  const bool int8 = type == asr::ElementType::kInt8;
  if (int8 && asr::Int8Product::available() && !asr::CpuFeatures::host().has_vnni()) {
    // Processors without VNNI: our own exact kernel (oneDNN's int8 there saturates, or runs its
    // reference loop), on W as stored.
    std::vector<float> row_scale(static_cast<std::size_t>(m), 1.0f), col_scale(static_cast<std::size_t>(n), 1.0f);
    asr::Int8Product::Operands op;
    op.x = a8.data();
    op.ldx = k;
    op.w = w8.data();
    op.ldw = k;
    op.row_scale = row_scale.data();
    op.col_scale = col_scale.data();
    op.y = c.data();
    op.ldy = n;
    double best = 1e30;
    for (int r = 0; r < 8; ++r) {
      const auto t0 = Clock::now();
      asr::Int8Product::run(m, n, k, op);
      best = std::min(best, ms_since(t0));
    }
    return 2.0 * static_cast<double>(m * n * k) / (best / 1000.0);
  }
  asr::WeightMatrix w(type, n, k, int8 ? static_cast<const void*>(w8.data()) : wf.data());
  asr::Matmul matmul;
  asr::MatmulShape shape = asr::MatmulShape::linear(type, m, n, k, k, k, n);
  w.describe(shape);
  asr::MatmulOperands op;
  op.a = int8 ? static_cast<const void*>(a8.data()) : af.data();
  op.b = w.data();
  op.c = c.data();
  double best = 1e30;
  for (int r = 0; r < 8; ++r) {
    const auto t0 = Clock::now();
    matmul.run(shape, op);
    best = std::min(best, ms_since(t0));
  }
  return 2.0 * static_cast<double>(m * n * k) / (best / 1000.0);
}

// Bytes per second of reading a 256 MiB buffer with every thread, best of several runs.
double read_bandwidth() {
  const std::size_t n = (std::size_t{256} << 20) / sizeof(float);
  std::unique_ptr<float[]> buffer(new float[n]);
#pragma omp parallel for schedule(static)
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(i & 7);
  double best = 1e30;
  volatile float sink = 0;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = Clock::now();
    float total = 0;
#pragma omp parallel for simd schedule(static) reduction(+ : total)
    for (std::size_t i = 0; i < n; ++i) total += buffer[i];
    best = std::min(best, ms_since(t0));
    sink = sink + total;
  }
  return static_cast<double>(n * sizeof(float)) / (best / 1000.0);
}

// Floor of one encoder window in ms: its products at the measured peaks (the layers' weight
// products in int8 when `int8`; convolutions and attention scores are float32 either way).
double encoder_floor_ms(const asr::WhisperDims& d, bool int8, double int8_peak, double f32_peak) {
  const double t2 = d.n_audio_ctx, t1 = 2.0 * t2, w = d.n_audio_state;
  const double conv = 2 * t1 * d.n_mels * 3 * w + 2 * t2 * 3 * w * w;
  const double linear = d.n_audio_layer * 2 * t2 * w * w * (3 + 1 + 4 + 4);
  const double attention = d.n_audio_layer * 2 * 2 * t2 * t2 * w;
  return 1000.0 * ((conv + attention) / f32_peak + linear / (int8 ? int8_peak : f32_peak));
}

// Floor of one beam-5 decoder step in ms: the bytes it must read at the measured bandwidth
// (weights, the window's cross-attention keys/values, and the self-attention keys/values: the
// previous text's once, each hypothesis's own positions, `own` on average, for each).
double step_floor_ms(const asr::WhisperDims& d, bool int8, double bandwidth, double own) {
  const double w = d.n_text_state, element = int8 ? 1.0 : 4.0;
  // Self-attention q/k/v and output, cross-attention query and output, feed-forward (4w wide).
  const double layer_weights = w * w * (3 + 1 + 1 + 1 + 8) * element;
  const double logits = static_cast<double>(d.n_vocab) * w * element;
  const double cross_kv = 2.0 * d.n_audio_ctx * w * 4.0;  // float32 keys and values
  const double self_kv = 2.0 * (kPreviousText + 5 + 5 * own) * w * 4.0;
  const double bytes = d.n_text_layer * (layer_weights + cross_kv + self_kv) + logits;
  return 1000.0 * bytes / bandwidth;
}

// The processor's name as the system reports it.
std::string processor_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

double load_average() {
  double load[1] = {0.0};
  return ::getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string size = argc > 1 ? argv[1] : "base";
  const int threads = argc > 2 ? std::stoi(argv[2]) : 0;
  std::vector<std::string> types;
  // --encoder-only=N: N encoder windows and nothing else (for a profiler).
  int encoder_only = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--encoder-only=", 0) == 0)
      encoder_only = std::stoi(arg.substr(15));
    else
      types.push_back(arg);
  }
  if (types.empty()) types = {"float32", "int8"};

  const auto dir = asr::ModelStore::locate(asr::ModelEngine::kFasterWhisper, size);
  const char* wait = std::getenv("OMP_WAIT_POLICY");
  const char* max_isa = std::getenv("VP_MAX_ISA");
  std::printf("model %s (%s), threads %d, OMP_WAIT_POLICY=%s\n", size.c_str(), dir.c_str(),
              threads > 0 ? threads : asr::CpuDevice::instance().default_threads(), wait ? wait : "(unset)");
  std::printf("processor %s; kernels use %s (VP_MAX_ISA=%s); int8 products: %s; load average %.1f\n",
              processor_model().c_str(), asr::CpuFeatures::host().describe().c_str(), max_isa ? max_isa : "(unset)",
              asr::CpuFeatures::host().has_vnni() ? "oneDNN (VNNI)"
              : asr::Int8Product::preferred()     ? "own AVX2 kernel (VP_AVX2_INT8=1)"
                                                  : "widened to float32 (VP_AVX2_INT8=1: own AVX2 kernel)",
              load_average());
  asr::CpuDevice::instance().set_threads(threads);
  if (encoder_only > 0) {
    for (const auto& type : types) {
      auto model = asr::WhisperModel::load(dir, {.precision = asr::parse_compute_type(type), .threads = threads});
      const auto& d = model->dims();
      const std::vector<float> mel = window_input(d);
      auto encoded = model->encode(mel.data(), 2 * d.n_audio_ctx);  // warm-up
      const auto t0 = Clock::now();
      for (int r = 0; r < encoder_only; ++r) encoded = model->encode(mel.data(), 2 * d.n_audio_ctx);
      std::printf("%-8s %d encoder windows: %.1f ms each\n", type.c_str(), encoder_only, ms_since(t0) / encoder_only);
    }
    return 0;
  }
  const double int8_peak = gemm_peak(asr::ElementType::kInt8);
  const double f32_peak = gemm_peak(asr::ElementType::kFloat32);
  const double bandwidth = read_bandwidth();
  std::printf("measured: int8 product %.0f GOP/s, float32 product %.0f GFLOP/s, memory read %.1f GB/s\n",
              int8_peak / 1e9, f32_peak / 1e9, bandwidth / 1e9);
  for (const auto& type : types) {
    const double resident_before = platform::resident_memory().current_mib;
    auto t0 = Clock::now();
    auto model = asr::WhisperModel::load(dir, {.precision = asr::parse_compute_type(type), .threads = threads});
    const double load_ms = ms_since(t0);
    // The file's pages and the weights as read are dropped once repacked: what stays is the
    // packed weights (int8: about a quarter of a float32 file).
    std::printf("%-8s resident after load: +%.0f MiB (model.bin %.0f MiB)\n", type.c_str(),
                platform::resident_memory().current_mib - resident_before,
                static_cast<double>(std::filesystem::file_size(dir / "model.bin")) / (1 << 20));
    const auto& d = model->dims();
    const std::vector<float> mel = window_input(d);

    std::unique_ptr<asr::EncoderOutput> encoded = model->encode(mel.data(), 2 * d.n_audio_ctx);  // warm-up
    std::vector<double> enc, enc_cpu;
    for (int r = 0; r < 3; ++r) {
      t0 = Clock::now();
      const double cpu0 = cpu_ms();
      encoded = model->encode(mel.data(), 2 * d.n_audio_ctx);
      enc.push_back(ms_since(t0));
      enc_cpu.push_back(cpu_ms() - cpu0);
    }
    decode_steps(*model, *encoded, 1, 5);  // warm-up
    const double greedy = decode_steps(*model, *encoded, 1, 100);
    double beam_cpu = 0;
    const double beam = decode_steps(*model, *encoded, 5, 100, &beam_cpu);
    const bool native = static_cast<asr::CpuWhisperModel&>(*model).native_int8();
    const double enc_floor = encoder_floor_ms(d, native, int8_peak, f32_peak);
    const double step_floor = step_floor_ms(d, native, bandwidth, 50.0);
    std::printf(
        "%-8s%s load %7.0f ms | encoder %7.1f ms (floor %.1f ms, %.2fx) | 100 steps: greedy %7.1f ms "
        "(%.2f ms/step), beam 5 %7.1f ms (%.2f ms/step; floor %.2f ms, %.2fx)\n",
        type.c_str(), type == "int8" && !native ? " (widened)" : "", load_ms, median(enc), enc_floor,
        median(enc) / enc_floor, greedy, greedy / 100, beam, beam / 100, step_floor, beam / 100 / step_floor);
    std::printf("%-8s CPU time: encoder %.1f ms, beam 5 %.2f ms/step (all threads together)\n", type.c_str(),
                median(enc_cpu), beam_cpu / 100);
  }
}
