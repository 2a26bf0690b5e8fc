#pragma once
// The OpenMP runtime under the matrix products reads its wait policy once, when it is loaded,
// before main() runs. Its default lets idle worker threads spin, which on a desktop that shares
// its cores with other programs burns processor time and stalls the threads of each product.

namespace asr {

// When OMP_WAIT_POLICY is not set, sets it to PASSIVE and restarts the running program with the
// same arguments (once: the restarted process finds it set). Returns only when no restart took
// place; the program then simply runs with the runtime's default policy.
void restart_with_passive_openmp_wait(char** argv);

}  // namespace asr
