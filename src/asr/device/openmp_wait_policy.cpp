#include "asr/device/openmp_wait_policy.h"

#include <cstdlib>

#include "platform/own_process.h"

namespace asr {

void restart_with_passive_openmp_wait(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
  if (!platform::set_environment("OMP_WAIT_POLICY", "PASSIVE")) return;
  platform::restart_self(argv);
  // The restart failed: carry on in this process.
}

}  // namespace asr
