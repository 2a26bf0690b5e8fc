#pragma once
// How many CUDA devices this runtime can compute on.

namespace asr {

// The number of CUDA devices the network can run on with this build. The kernels of this build
// run on the processor only, so the answer is 0 whatever graphics cards the machine has: asking
// for "cuda" must not end in a run that silently happens on the processor. A CUDA device
// implementation (behind ComputeDevice) reports its devices here.
int cuda_device_count();

}  // namespace asr
