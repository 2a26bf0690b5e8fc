#pragma once
// Counts the bytes of one model download across its files, measures the recent rate and tells
// the caller's progress callback, a few times a second at most (a tick always reaches it at least
// once a second so that cancelling works while nothing arrives).

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

#include "asr/store/download_progress.h"

namespace asr {

class ProgressMeter {
 public:
  ProgressMeter(std::string model, DownloadProgressCallback callback);

  // The bytes of the files whose size is known, and how many files have a size not known yet;
  // the reported total stays 0 (unknown) until every file's size is known.
  void expect(std::uint64_t known_bytes, int unknown_files);
  // One of the files of unknown size turned out to have `bytes`.
  void learn_size(std::uint64_t bytes);
  void add(std::uint64_t bytes);        // bytes written
  void take_back(std::uint64_t bytes);  // bytes thrown away (a restart from zero)
  void set_waiting(bool waiting);
  void set_source(std::string source);  // DownloadProgress::source
  // Reports when the last report is old enough; `force` reports now.
  void tick(bool force = false);

 private:
  using Clock = std::chrono::steady_clock;
  DownloadProgress state_;
  std::uint64_t known_total_ = 0;
  int unknown_files_ = 0;
  DownloadProgressCallback callback_;
  Clock::time_point last_report_{};
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // (time, done) of the last seconds
};

}  // namespace asr
