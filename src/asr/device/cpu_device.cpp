#include "asr/device/cpu_device.h"

#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/own_process.h"

namespace asr {

CpuDevice::CpuDevice() : engine_(dnnl::engine::kind::cpu, 0), stream_(engine_) {
  // Buffers of 1 MiB and more (a window's intermediates, decoder caches) go back to the system
  // when freed, so that the heap's high-water mark does not stay resident.
  platform::return_large_blocks_to_system(std::size_t{1} << 20);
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
