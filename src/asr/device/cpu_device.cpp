#include "asr/device/cpu_device.h"

#include <omp.h>

namespace asr {

CpuDevice::CpuDevice() : engine_(dnnl::engine::kind::cpu, 0), stream_(engine_) {}

CpuDevice& CpuDevice::instance() {
  static CpuDevice device;
  return device;
}

int CpuDevice::threads() const { return omp_get_max_threads(); }

bool CpuDevice::exact_int8_products() const { return int8_enabled_ && features().has_vnni(); }

void CpuDevice::set_threads(int threads) {
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
}

}  // namespace asr
