#include <gtest/gtest.h>

#include <exception>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "kelvaro_pro/core/exporters.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;
using vp_test::list_dir;
using vp_test::read_file;
using vp_test::ScratchDir;

namespace {

// The base name that every path of one set shares ("s", "s (1)"), or "" when they differ.
std::string shared_base(const std::vector<fs::path>& paths) {
  std::string base;
  for (const auto& p : paths) {
    const std::string stem = p.stem().string();
    if (!base.empty() && stem != base) return "";
    base = stem;
  }
  return base;
}

}  // namespace

// s.wav and s.mp3 exported at the same moment by two threads, many times over: each set keeps
// one base name of its own, and each file holds its own set's text.
TEST(ConcurrentExport, TwoSetsBesideOneStemNeverMix) {
  const std::vector<std::string> formats = {"txt", "srt", "vtt", "json"};
  constexpr int kRounds = 150;
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    const std::vector<std::vector<kp::Segment>> sets = {{{0.0, 1.0, " from the wav file"}},
                                                        {{0.0, 1.0, " from the mp3 file"}}};
    const fs::path media[] = {dir / "s.wav", dir / "s.mp3"};
    std::vector<fs::path> written[2];
    std::exception_ptr failure[2];
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          written[i] = kp::export_transcription_files(sets[i], media[i], formats);
        } catch (...) {
          failure[i] = std::current_exception();
        }
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(failure[i]) << "round " << round;

    const std::string bases[] = {shared_base(written[0]), shared_base(written[1])};
    if (bases[0].empty() || bases[1].empty()) {
      ++mixed;
      continue;
    }
    EXPECT_NE(bases[0], bases[1]);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(bases[i] == "s" || bases[i] == "s (1)") << bases[i];
      const std::string own = i == 0 ? "wav" : "mp3";
      for (const auto& p : written[i]) EXPECT_NE(read_file(p).find("from the " + own), std::string::npos) << p;
    }
    EXPECT_EQ(list_dir(dir.path()).size(), 2 * formats.size());  // no temporary file is left
  }
  EXPECT_EQ(mixed, 0) << "rounds whose set was split over two base names, of " << kRounds;
}
