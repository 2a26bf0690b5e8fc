#include "asr/device/openmp_wait_policy.h"

#include <cstdlib>

#include <unistd.h>

namespace asr {

void restart_with_passive_openmp_wait(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
  if (::setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // The restart failed: carry on in this process.
}

}  // namespace asr
