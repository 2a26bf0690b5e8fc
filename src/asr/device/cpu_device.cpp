#include "asr/device/cpu_device.h"

#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "asr/primitives/int8_product.h"
#include "platform/own_process.h"

namespace asr {

namespace {

// The CPU engine, after oneDNN has been held to the instruction sets our own kernels are held to
// (VP_MAX_ISA); the cap only takes before oneDNN's first kernel, and this engine comes first.
dnnl::engine capped_engine() {
  CpuFeatures::host();  // an unknown VP_MAX_ISA is refused here, before any product runs
  const char* cap = std::getenv("VP_MAX_ISA");
  if (cap != nullptr && std::strcmp(cap, "avx2") == 0) {
    try {
      dnnl::set_max_cpu_isa(dnnl::cpu_isa::avx2);
    } catch (const dnnl::error&) {
      // Already fixed by ONEDNN_MAX_CPU_ISA or an earlier kernel: nothing more to hold.
    }
  }
  return dnnl::engine(dnnl::engine::kind::cpu, 0);
}

}  // namespace

CpuDevice::CpuDevice() : engine_(capped_engine()), stream_(engine_) {
  // Buffers of 1 MiB and more (a window's intermediates, decoder caches) go back to the system
  // when freed, so that the heap's high-water mark does not stay resident.
  platform::return_large_blocks_to_system(std::size_t{1} << 20);
}

CpuDevice& CpuDevice::instance() {
  static CpuDevice device;
  return device;
}

int CpuDevice::threads() const { return omp_get_max_threads(); }

// VNNI sums int8 pairs in 32 bits (oneDNN's kernels); without it, AVX2 runs our own exact kernel
// when asked (Int8Product::preferred).
bool CpuDevice::exact_int8_products() const {
  return int8_enabled_ && (features().has_vnni() || Int8Product::preferred());
}

namespace {

bool waits_passively() {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  return policy != nullptr && (std::strcmp(policy, "passive") == 0 || std::strcmp(policy, "PASSIVE") == 0);
}

// Load average, re-read at most every half second.
double load_average() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static Clock::time_point read_at;
  static double value = 0.0;
  std::lock_guard<std::mutex> lock(mutex);
  const auto now = Clock::now();
  if (read_at == Clock::time_point{} || now - read_at > std::chrono::milliseconds(500)) {
    double load[1] = {0.0};
    if (::getloadavg(load, 1) == 1) value = load[0];
    read_at = now;
  }
  return value;
}

}  // namespace

void CpuDevice::set_threads(int threads) {
  if (threads > 0) {
    omp_set_num_threads(threads);
    return;
  }
  static const bool passive = waits_passively();
  const int cores = omp_get_num_procs();
  const bool oversubscribed = !passive && cores > 1 && load_average() > 2.0 * cores;
  omp_set_num_threads(oversubscribed ? 1 : cores);
}

}  // namespace asr
