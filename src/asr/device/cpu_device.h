#pragma once
// The host processor: one oneDNN engine shared by every model, OpenMP threads.
//
// GNU OpenMP reads how its idle threads wait once, when the process starts (see
// openmp_wait_policy.h: the programs restart themselves with a short spin). Threads that spin
// between parallel regions are fastest on an idle machine but collapse when other processes
// compete for the cores (a decoder step runs ~100 short regions). Unless they wait passively
// (OMP_WAIT_POLICY=passive), the automatic thread count (threads = 0) drops to one thread while
// the machine is oversubscribed (load average above twice the core count).

#include <oneapi/dnnl/dnnl.hpp>

#include "asr/device/compute_device.h"
#include "asr/device/cpu_features.h"

namespace asr {

class CpuDevice final : public ComputeDevice {
 public:
  static CpuDevice& instance();

  std::string name() const override { return "cpu"; }
  int threads() const override;
  bool exact_int8_products() const override;

  // Threads for the OpenMP work started from the calling thread. 0: automatic (every core, or
  // one on an oversubscribed machine when threads spin while waiting).
  void set_threads(int threads);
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
};

}  // namespace asr
