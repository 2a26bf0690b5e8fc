#pragma once
// The OpenMP runtime under the matrix products reads how its idle worker threads wait once, when
// it is loaded, before main() runs. Its default lets them spin for a long time, which on a
// desktop that shares its cores with other programs burns processor time and stalls the threads
// of each product; waiting passively instead (sleeping at once) costs a wake-up at each of the
// hundred short parallel regions of a decoder step, which on an idle machine is slower than one
// thread. A short spin (about 50 microseconds) keeps most of the speed of spinning on an idle
// machine and most of the safety of sleeping on a busy one.

namespace asr {

// Iterations a worker spins before it sleeps (GOMP_SPINCOUNT).
inline constexpr const char* kOpenMpSpinCount = "1000";

// When neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT is set, sets GOMP_SPINCOUNT to
// kOpenMpSpinCount and restarts the running program with the same arguments (once: the
// restarted process finds it set). Returns only when no restart took place; the program then
// simply runs with the runtime's default.
void restart_with_short_openmp_spin(char** argv);

}  // namespace asr
