#include "asr/device/cuda_devices.h"

namespace asr {

int cuda_device_count() { return 0; }

}  // namespace asr
