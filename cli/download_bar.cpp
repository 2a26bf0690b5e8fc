#include "download_bar.h"

#include <cmath>
#include <cstdio>

#include "platform/own_process.h"

namespace vocalune_cli {

namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string time_left(const std::optional<double>& seconds) {
  if (!seconds) return "";
  char text[32];
  if (*seconds < 60)
    std::snprintf(text, sizeof text, ", %.0f s left", std::ceil(*seconds));
  else
    std::snprintf(text, sizeof text, ", %.0f min left", std::ceil(*seconds / 60));
  return text;
}

}  // namespace

DownloadBar::DownloadBar() : tty_(platform::standard_error_is_terminal()) {}

void DownloadBar::show(const asr::DownloadProgress& p) {
  // The repository is named when it is not the one the size usually comes from.
  const std::string model = p.source.empty() ? p.model : p.model + " from " + p.source;
  if (p.waiting) {
    if (!drawn_ || tty_)
      std::fprintf(stderr, "%swaiting for another download of %s...%s", tty_ ? "\r" : "", model.c_str(),
                   tty_ ? "" : "\n");
    drawn_ = true;
    std::fflush(stderr);
    return;
  }
  if (p.total_bytes == 0 || p.done_bytes > p.total_bytes) {
    // The total is not known: bytes so far, no percentage.
    if (tty_) {
      std::fprintf(stderr, "\rdownloading %s %s   ", model.c_str(), megabytes(p.done_bytes).c_str());
    } else {
      const auto step = static_cast<long long>(p.done_bytes / 50'000'000);  // a line per 50 MB
      if (p.done_bytes == 0 || step == last_step_) return;
      last_step_ = step;
      std::fprintf(stderr, "downloading %s: %s\n", model.c_str(), megabytes(p.done_bytes).c_str());
    }
    drawn_ = true;
    std::fflush(stderr);
    return;
  }
  const int percent =
      static_cast<int>(std::trunc(static_cast<double>(p.done_bytes) / static_cast<double>(p.total_bytes) * 100.0));
  const std::string amounts = megabytes(p.done_bytes) + " / " + megabytes(p.total_bytes);
  if (tty_) {
    const int width = 30, filled = percent * width / 100;
    std::fprintf(stderr, "\rdownloading %s [%s%s] %3d%% %s%s   ", model.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), percent, amounts.c_str(), time_left(p.seconds_left).c_str());
  } else {
    if (p.total_bytes == 0 || percent / 10 == last_tenth_) return;
    last_tenth_ = percent / 10;
    std::fprintf(stderr, "downloading %s: %d%% (%s)\n", model.c_str(), percent, amounts.c_str());
  }
  drawn_ = true;
  std::fflush(stderr);
}

void DownloadBar::finish() {
  if (tty_ && drawn_) std::fputs("\n", stderr);
  drawn_ = false;
}

}  // namespace vocalune_cli
