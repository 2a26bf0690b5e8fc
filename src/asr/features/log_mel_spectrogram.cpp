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
  // STFT frames over the centre-padded signal, the trailing one dropped.
  const long frames = length / kHop;
  n_frames = static_cast<int>(frames);
  std::vector<float> mel(static_cast<std::size_t>(impl_->n_mels) * static_cast<std::size_t>(frames));
  const SignalView whole{audio.data(), 0, static_cast<long>(audio.size()), static_cast<long>(audio.size()), length};
  const float global_max = log_mel_frames(whole, 0, frames, mel.data(), static_cast<std::size_t>(frames));
  normalise(mel.data(), mel.size(), global_max);
  return mel;
}

void LogMelSpectrogram::normalise(float* values, std::size_t n, float global_max) {
  const float floor_value = global_max - 8.0f;
  for (std::size_t i = 0; i < n; ++i) values[i] = (std::max(values[i], floor_value) + 4.0f) / 4.0f;
}

float LogMelSpectrogram::log_mel_frames(const SignalView& signal, long first, long count, float* out,
                                        std::size_t stride) const {
  float global_max = -std::numeric_limits<float>::infinity();
  if (count <= 0) return global_max;
  const long half = kNFft / 2;
  constexpr int kBins = kNFft / 2 + 1;
  const int n_mels = impl_->n_mels;
  const bool known = signal.length >= 0;
  const long buffer_end = signal.offset + signal.size;
  // Real samples in the buffer; the padding past the audio reads as zero.
  auto at = [&](long j) -> float {
    return (known && j >= signal.audio_samples) ? 0.0f : signal.data[j - signal.offset];
  };
  // Where a sample index of the centre-padded frame lands in the signal ("reflect" padding).
  auto source_index = [&](long i) -> long {
    if (known) return reflect_index(i, signal.length);
    return i < 0 ? -i : i;
  };

  // Per frame: window, FFT, power spectrum, mel filters, log10 with a floor.
  const RealFftPlan& plan = impl_->plan;
  const float* window = impl_->window.data();
  const auto& fb = impl_->filters;

  // FFTW buffers per thread, allocated here (nothing may throw inside the parallel region).
  const int threads = omp_get_max_threads();
  std::vector<std::unique_ptr<float, FftwBufferDeleter>> inputs;
  std::vector<std::unique_ptr<fftwf_complex, FftwBufferDeleter>> outputs;
  for (int t = 0; t < threads; ++t) {
    inputs.emplace_back(static_cast<float*>(fftwf_malloc(sizeof(float) * kNFft)));
    outputs.emplace_back(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kBins)));
    if (!inputs.back() || !outputs.back()) throw std::bad_alloc();
  }
  bool outside = false;

#pragma omp parallel num_threads(threads) reduction(max : global_max) reduction(|| : outside)
  {
    auto& in = inputs[static_cast<std::size_t>(omp_get_thread_num())];
    auto& out_bins = outputs[static_cast<std::size_t>(omp_get_thread_num())];
    float power[kBins];
#pragma omp for schedule(static)
    for (long f = first; f < first + count; ++f) {
      const long start = f * kHop - half;
      float* x = in.get();
      if (start >= signal.offset && start + kNFft <= buffer_end && (!known || start + kNFft <= signal.length)) {
        for (int k = 0; k < kNFft; ++k) x[k] = at(start + k) * window[k];
      } else {
        bool missing = false;
        for (int k = 0; k < kNFft; ++k) {
          const long j = source_index(start + k);
          const bool zero = known && j >= signal.audio_samples;
          if (!zero && (j < signal.offset || j >= buffer_end)) {
            missing = true;
            break;
          }
          x[k] = at(j) * window[k];
        }
        if (missing) {
          outside = true;
          continue;
        }
      }
      plan.execute(x, out_bins.get());
      for (int b = 0; b < kBins; ++b) {
        const float re = out_bins.get()[b][0], im = out_bins.get()[b][1];
        const float mag = std::sqrt(re * re + im * im);
        power[b] = mag * mag;
      }
      for (int m = 0; m < n_mels; ++m) {
        const int lo = fb.first_bin(m), hi = fb.last_bin(m);
        const float* w = fb.row(m);
        float acc = 0.0f;
        for (int b = lo; b < hi; ++b) acc += w[b] * power[b];
        const float v = std::log10(std::max(acc, 1e-10f));
        out[static_cast<std::size_t>(m) * stride + static_cast<std::size_t>(f - first)] = v;
        global_max = std::max(global_max, v);
      }
    }
  }
  if (outside) throw std::logic_error("Quadro do espectrograma fora das amostras disponíveis");
  return global_max;
}

}  // namespace asr
