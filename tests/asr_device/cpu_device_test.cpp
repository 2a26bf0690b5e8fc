// How many threads the runtime's work runs on: every core the process may use (its affinity
// mask), whatever the machine's load, unless a count is given.

#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "asr/device/cpu_device.h"
#include "asr/speech_runtime.h"
#include "test_support.h"

namespace {

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Threads a parallel region started from this thread runs on.
int threads_of_a_parallel_region() {
  int n = 0;
#pragma omp parallel
  {
#pragma omp single
    n = omp_get_num_threads();
  }
  return n;
}

struct Seen {
  int usable = 0;
  int max_threads = 0;
  int region = 0;
};

// On a thread of its own pinned to the first `count` allowed processors: the automatic count.
Seen automatic_count_on(const std::vector<int>& cpus) {
  Seen seen;
  std::thread worker([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus) CPU_SET(c, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return;
    seen.usable = asr::CpuDevice::usable_cores();
    asr::CpuDevice::instance().set_threads(0);
    seen.max_threads = omp_get_max_threads();
    seen.region = threads_of_a_parallel_region();
  });
  worker.join();
  return seen;
}

}  // namespace

// A machine busy with other work (a build, other users: here the load average is printed) still
// gives the process all the cores it may use; the old rule fell back to one thread whenever the
// load exceeded twice the usable cores, which `taskset -c 0,1` on a shared machine always did.
TEST(CpuDevice, AutomaticThreadsAreTheCoresTheProcessMayUseWhateverTheLoad) {
  const std::vector<int> cpus = allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) std::printf("load average %.2f, %zu usable processors\n", load[0], cpus.size());
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
    if (count > cpus.size()) continue;
    SCOPED_TRACE(std::to_string(count) + " processors");
    const Seen seen = automatic_count_on(std::vector<int>(cpus.begin(), cpus.begin() + static_cast<long>(count)));
    EXPECT_EQ(seen.usable, static_cast<int>(count));
    EXPECT_EQ(seen.max_threads, static_cast<int>(count));
    EXPECT_EQ(seen.region, static_cast<int>(count));
  }
}

TEST(CpuDevice, AGivenCountOrDefaultIsUsed) {
  auto& device = asr::CpuDevice::instance();
  const int usable = asr::CpuDevice::usable_cores();
  device.set_threads(3);
  EXPECT_EQ(omp_get_max_threads(), 3);
  EXPECT_EQ(threads_of_a_parallel_region(), 3);

  // The default the command line sets is what a model given 0 threads runs on.
  asr::set_default_threads(5);
  EXPECT_EQ(device.default_threads(), 5);
  device.set_threads(0);
  EXPECT_EQ(omp_get_max_threads(), 5);
  device.set_threads(2);  // a count given to a model still wins
  EXPECT_EQ(omp_get_max_threads(), 2);
  asr::set_default_threads(0);
  EXPECT_EQ(device.default_threads(), usable);
  device.set_threads(0);
  EXPECT_EQ(omp_get_max_threads(), usable);
  EXPECT_THROW(asr::set_default_threads(-1), std::invalid_argument);
  EXPECT_EQ(device.default_threads(), usable);
}

// `vocalune transcribe --threads N` takes a whole number from 1 to 4096 and refuses anything else
// as a wrong command line (exit 2) before any model is loaded.
TEST(CpuDevice, TranscribeCommandTakesAThreadCount) {
  asr_test::TempDir tmp;
  const auto err = tmp / "err.txt";
  auto run = [&](const std::string& args) {
    const std::string command = "HF_HUB_OFFLINE=1 '" + std::string(VOCALUNE_BIN) + "' transcribe " + args +
                                " >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const std::string bad : {"0", "-2", "abc", "4097", "2x", ""}) {
    SCOPED_TRACE("--threads '" + bad + "'");
    EXPECT_EQ(run("'" + (tmp / "absent.wav").string() + "' --threads '" + bad + "'"), 2);
    EXPECT_NE(asr_test::read_text(err).find("--threads"), std::string::npos) << asr_test::read_text(err);
  }
  EXPECT_EQ(run("'" + (tmp / "absent.wav").string() + "' --threads"), 2);  // no value

  // A good count passes the command line (the missing file is the failure: exit 1).
  EXPECT_EQ(run("'" + (tmp / "absent.wav").string() + "' --threads 2"), 1);
  EXPECT_NE(asr_test::read_text(err).find("absent.wav"), std::string::npos) << asr_test::read_text(err);

  const std::string help = "'" + std::string(VOCALUNE_BIN) + "' transcribe --help >'" + err.string() + "'";
  ASSERT_EQ(std::system(help.c_str()), 0);
  EXPECT_NE(asr_test::read_text(err).find("--threads N"), std::string::npos);
}
