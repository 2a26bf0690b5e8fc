/*
 * Remembers the last percentage drawn, so a repeated value prints nothing and the closing call
 * knows whether a bar is still open.
 */
#include "progress_line.h"

#include <cstdio>
#include <utility>

#include "platform/own_process.h"

namespace vocalune_cli {

ProgressLine::ProgressLine(std::string name, int index, int total)
    : name_(std::move(name)), index_(index), total_(total), tty_(platform::standard_error_is_terminal()) {}

void ProgressLine::show(int percent) {
  if (percent == last_) return;
  last_ = percent;
  if (tty_) {
    // Integer division rounds down, so 42 percent fills 12 of the 30 cells; outside 0 to 100 a
    // count can go negative.
    const int width = 30, filled = percent * width / 100;
    std::fprintf(stderr, "\r[%d/%d] [%s%s] %3d%% %s", index_, total_, std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), percent, name_.c_str());
  } else {
    std::fprintf(stderr, "[%d/%d] %s: %d%%\n", index_, total_, name_.c_str(), percent);
  }
  std::fflush(stderr);
}

void ProgressLine::finish(const std::string& outcome) {
  // The bar has no newline of its own, so without this the outcome would continue its line.
  if (tty_ && last_ >= 0) std::fputs("\n", stderr);
  std::fprintf(stderr, "[%d/%d] %s: %s\n", index_, total_, name_.c_str(), outcome.c_str());
  std::fflush(stderr);
}

}  // namespace vocalune_cli
