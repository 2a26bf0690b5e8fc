/*
 * Collects byte counts of a download and passes them to a callback with a speed and time left.
 * Changes to the counts update one shared state, and tick() decides whether enough time has passed
 * to report it.
 */
#include "asr/store/progress_meter.h"

namespace asr {

namespace {
constexpr auto kReportEvery = std::chrono::milliseconds(200);
constexpr auto kRateWindow = std::chrono::seconds(5);
}  // namespace

ProgressMeter::ProgressMeter(std::string model, DownloadProgressCallback callback) : callback_(std::move(callback)) {
  state_.model = std::move(model);
}

void ProgressMeter::expect(std::uint64_t known_bytes, int unknown_files) {
  known_total_ = known_bytes;
  unknown_files_ = unknown_files;
  // A partial sum would mislead, so the total reads 0 while any file's size is unknown.
  state_.total_bytes = unknown_files_ > 0 ? 0 : known_total_;
}

void ProgressMeter::learn_size(std::uint64_t bytes) {
  known_total_ += bytes;
  if (unknown_files_ > 0) --unknown_files_;
  state_.total_bytes = unknown_files_ > 0 ? 0 : known_total_;
}

void ProgressMeter::add(std::uint64_t bytes) {
  state_.done_bytes += bytes;
  tick();
}

void ProgressMeter::take_back(std::uint64_t bytes) {
  // Clamped at zero. The samples go too, since one above the new count would make the unsigned
  // subtraction in tick() wrap.
  state_.done_bytes -= std::min(bytes, state_.done_bytes);
  samples_.clear();
}

void ProgressMeter::set_waiting(bool waiting) { state_.waiting = waiting; }

void ProgressMeter::set_source(std::string source) { state_.source = std::move(source); }

void ProgressMeter::tick(bool force) {
  const auto now = Clock::now();
  // Samples are at least 100 ms apart, which bounds the queue; after this it is never empty.
  if (samples_.empty() || now - samples_.back().first >= std::chrono::milliseconds(100))
    samples_.emplace_back(now, state_.done_bytes);
  while (samples_.size() > 2 && now - samples_.front().first > kRateWindow) samples_.pop_front();
  if (!callback_ || (!force && now - last_report_ < kReportEvery)) return;
  last_report_ = now;
  const auto& [t0, b0] = samples_.front();
  const double seconds = std::chrono::duration<double>(now - t0).count();
  // 50 MB gained over 5 s gives 10 MB/s; with 100 MB to go, 10 s are left. Under half a second,
  // the speed is given as 0.
  state_.bytes_per_second = seconds >= 0.5 ? static_cast<double>(state_.done_bytes - b0) / seconds : 0.0;
  if (state_.bytes_per_second > 0 && state_.total_bytes > 0 && state_.total_bytes >= state_.done_bytes)
    state_.seconds_left = static_cast<double>(state_.total_bytes - state_.done_bytes) / state_.bytes_per_second;
  else
    state_.seconds_left.reset();
  callback_(state_);
}

}  // namespace asr
