// Launcher: hands over to the package's entry point.
#include "asr/device/openmp_wait_policy.h"
#include "kelvaro_pro/ui/run.h"

int main(int argc, char** argv) {
  asr::restart_with_short_openmp_spin(argv);
  return kelvaro_pro::run(argc, argv);
}
