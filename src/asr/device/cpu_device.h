#pragma once
// The host processor: one oneDNN engine shared by every model, OpenMP threads.
//
// A model's work runs on as many threads as it was given, or, given 0 (automatic), on the
// process's default: every core the process may run on (its affinity mask, so `taskset -c 0,1`
// means two threads), unless the program has set another default (the command line's --threads).
// The machine's load is not consulted: a user who wants the cores for something else says so.
// GNU OpenMP reads how its idle threads wait once, when the process starts (see
// openmp_wait_policy.h: the programs restart themselves with a short spin).

#include <oneapi/dnnl/dnnl.hpp>

#include <atomic>

#include "asr/device/compute_device.h"
#include "asr/device/cpu_features.h"

namespace asr {

class CpuDevice final : public ComputeDevice {
 public:
  static CpuDevice& instance();

  std::string name() const override { return "cpu"; }
  int threads() const override;
  bool exact_int8_products() const override;

  // The cores the calling thread may run on (its affinity mask); at least 1.
  static int usable_cores();

  // Threads for the OpenMP work started from the calling thread. 0: the default below.
  void set_threads(int threads);
  // What a thread count of 0 means from now on: `threads` > 0, or 0 for every usable core.
  // Throws std::invalid_argument on a negative count.
  void set_default_threads(int threads);
  // The thread count 0 stands for at this moment.
  int default_threads() const;

  // Tests force the float32 fallback of int8 weights with this.
  void set_int8_products_enabled(bool enabled) { int8_enabled_ = enabled; }

  const dnnl::engine& engine() const { return engine_; }
  dnnl::stream& stream() { return stream_; }
  const CpuFeatures& features() const { return CpuFeatures::host(); }

 private:
  CpuDevice();

  dnnl::engine engine_;
  dnnl::stream stream_;
  bool int8_enabled_ = true;
  std::atomic<int> default_threads_{0};
};

}  // namespace asr
