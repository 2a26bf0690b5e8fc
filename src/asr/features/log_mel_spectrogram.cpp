#include "asr/features/log_mel_spectrogram.h"

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <complex>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "asr/features/mel_filter_bank.h"

namespace asr {

namespace {

// FFTW's planner keeps global state: every plan creation and destruction goes through this lock.
std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

struct FftwBufferDeleter {
  void operator()(void* p) const { fftwf_free(p); }
};

// One r2c plan of n_fft points. Executing it on other (aligned) buffers with fftwf_execute_dft_r2c
// is thread safe, so one plan serves every call.
class RealFftPlan {
 public:
  explicit RealFftPlan(int n) : n_(n) {
    std::unique_ptr<float, FftwBufferDeleter> in(static_cast<float*>(fftwf_malloc(sizeof(float) * n)));
    std::unique_ptr<fftwf_complex, FftwBufferDeleter> out(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1))));
    if (!in || !out) throw std::bad_alloc();
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    plan_ = fftwf_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
    if (plan_ == nullptr) throw std::runtime_error("FFTW: não foi possível criar o plano da FFT");
  }
  ~RealFftPlan() {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftwf_destroy_plan(plan_);
  }
  RealFftPlan(const RealFftPlan&) = delete;
  RealFftPlan& operator=(const RealFftPlan&) = delete;

  void execute(float* in, fftwf_complex* out) const { fftwf_execute_dft_r2c(plan_, in, out); }
  int size() const { return n_; }

 private:
  int n_;
  fftwf_plan plan_ = nullptr;
};

// numpy's "reflect" padding index (the edge sample is not repeated), for any distance.
long reflect_index(long i, long n) {
  if (n == 1) return 0;
  const long period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

}  // namespace

struct LogMelSpectrogram::Impl {
  int n_mels;
  MelFilterBank filters;
  RealFftPlan plan{kNFft};
  std::vector<float> window;

  explicit Impl(int mels) : n_mels(mels), filters(kSampleRate, kNFft, mels) {
    // Periodic Hann window, computed in double then rounded as the reference does.
    window.resize(kNFft);
    for (int i = 0; i < kNFft; ++i) window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kNFft));
  }
};

LogMelSpectrogram::LogMelSpectrogram(int n_mels) {
  if (n_mels != 80 && n_mels != 128)
    throw std::invalid_argument("Número de bandas mel inválido: " + std::to_string(n_mels) + " (esperado 80 ou 128)");
  impl_ = new Impl(n_mels);
}

LogMelSpectrogram::~LogMelSpectrogram() { delete impl_; }

int LogMelSpectrogram::n_mels() const { return impl_->n_mels; }

std::vector<float> LogMelSpectrogram::compute(const std::vector<float>& audio, int padding, int& n_frames) const {
  if (padding < 0) throw std::invalid_argument("Preenchimento negativo: " + std::to_string(padding));
  const long length = static_cast<long>(audio.size()) + padding;
  if (length == 0) {
    n_frames = 0;
    return {};
  }
  const long half = kNFft / 2;
  // STFT frames over the centre-padded signal, the trailing one dropped.
  const long frames = 1 + length / kHop - 1;
  n_frames = static_cast<int>(frames);
  constexpr int kBins = kNFft / 2 + 1;
  const int n_mels = impl_->n_mels;

  auto sample = [&](long i) -> float {  // the zero-padded signal
    return i < static_cast<long>(audio.size()) ? audio[static_cast<std::size_t>(i)] : 0.0f;
  };

  // Per frame: window, FFT, power spectrum, mel filters, log10 with a floor. Only the mel
  // matrix is kept, so long recordings need no spectrum-sized buffer.
  std::vector<float> mel(static_cast<std::size_t>(n_mels) * frames);
  const RealFftPlan& plan = impl_->plan;
  const float* window = impl_->window.data();
  const auto& fb = impl_->filters;
  float global_max = -std::numeric_limits<float>::infinity();

  // FFTW buffers per thread, allocated here (nothing may throw inside the parallel region).
  const int threads = omp_get_max_threads();
  std::vector<std::unique_ptr<float, FftwBufferDeleter>> inputs;
  std::vector<std::unique_ptr<fftwf_complex, FftwBufferDeleter>> outputs;
  for (int t = 0; t < threads; ++t) {
    inputs.emplace_back(static_cast<float*>(fftwf_malloc(sizeof(float) * kNFft)));
    outputs.emplace_back(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kBins)));
    if (!inputs.back() || !outputs.back()) throw std::bad_alloc();
  }

#pragma omp parallel num_threads(threads) reduction(max : global_max)
  {
    auto& in = inputs[static_cast<std::size_t>(omp_get_thread_num())];
    auto& out = outputs[static_cast<std::size_t>(omp_get_thread_num())];
    float power[kBins];
#pragma omp for schedule(static)
    for (long f = 0; f < frames; ++f) {
      const long start = f * kHop - half;
      float* x = in.get();
      if (start >= 0 && start + kNFft <= length) {
        for (int k = 0; k < kNFft; ++k) x[k] = sample(start + k) * window[k];
      } else {
        for (int k = 0; k < kNFft; ++k) x[k] = sample(reflect_index(start + k, length)) * window[k];
      }
      plan.execute(x, out.get());
      for (int b = 0; b < kBins; ++b) {
        const float re = out.get()[b][0], im = out.get()[b][1];
        const float mag = std::sqrt(re * re + im * im);
        power[b] = mag * mag;
      }
      for (int m = 0; m < n_mels; ++m) {
        const int lo = fb.first_bin(m), hi = fb.last_bin(m);
        const float* w = fb.row(m);
        float acc = 0.0f;
        for (int b = lo; b < hi; ++b) acc += w[b] * power[b];
        const float v = std::log10(std::max(acc, 1e-10f));
        mel[static_cast<std::size_t>(m) * frames + f] = v;
        global_max = std::max(global_max, v);
      }
    }
  }

  const float floor_value = global_max - 8.0f;
  for (float& v : mel) v = (std::max(v, floor_value) + 4.0f) / 4.0f;
  return mel;
}

}  // namespace asr
