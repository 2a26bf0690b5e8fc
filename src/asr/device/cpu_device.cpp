#include "asr/device/cpu_device.h"

#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)  // (defined by the headers above)
#include <malloc.h>
#endif

namespace asr {

CpuDevice::CpuDevice() : engine_(dnnl::engine::kind::cpu, 0), stream_(engine_) {
#if defined(__GLIBC__)
  // Buffers of 1 MiB and more (a window's intermediates, decoder caches) come from the kernel
  // and go back to it when freed. By default glibc raises this threshold to the size of each
  // such buffer freed, after which they stay in the heap and its high-water mark stays resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

CpuDevice& CpuDevice::instance() {
  static CpuDevice device;
  return device;
}

int CpuDevice::threads() const { return omp_get_max_threads(); }

bool CpuDevice::exact_int8_products() const { return int8_enabled_ && features().has_vnni(); }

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
