#include "asr/device/openmp_wait_policy.h"

#include <cstdlib>

#include "platform/own_process.h"

namespace asr {

void restart_with_short_openmp_spin(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (!platform::set_environment("GOMP_SPINCOUNT", kOpenMpSpinCount)) return;
  platform::restart_self(argv);
  // The restart failed: carry on in this process.
}

}  // namespace asr
