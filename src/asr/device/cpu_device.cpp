#include "asr/device/cpu_device.h"

#include <omp.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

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

int CpuDevice::usable_cores() {
  // The mask is sized for the processors the system may have, not a fixed 1024.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 4) {
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mask(CPU_ALLOC(cpus), [](cpu_set_t* p) { CPU_FREE(p); });
    if (!mask) break;
    CPU_ZERO_S(size, mask.get());
    if (::sched_getaffinity(0, size, mask.get()) == 0) {
      const int count = CPU_COUNT_S(size, mask.get());
      return count > 0 ? count : 1;
    }
    if (errno != EINVAL) break;  // EINVAL: the mask is smaller than the kernel's
  }
  const int procs = omp_get_num_procs();
  return procs > 0 ? procs : 1;
}

void CpuDevice::set_default_threads(int threads) {
  if (threads < 0) throw std::invalid_argument("Número de threads inválido: " + std::to_string(threads));
  default_threads_.store(threads);
}

int CpuDevice::default_threads() const {
  const int chosen = default_threads_.load();
  return chosen > 0 ? chosen : usable_cores();
}

void CpuDevice::set_threads(int threads) { omp_set_num_threads(threads > 0 ? threads : default_threads()); }

}  // namespace asr
