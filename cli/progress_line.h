#pragma once
// One file's line on standard error: "[i/n] [####......]  42% name" redrawn in place on a
// terminal, a line per change otherwise; then the file's outcome on a line of its own.

#include <string>

namespace vocalune_cli {

class ProgressLine {
 public:
  ProgressLine(std::string name, int index, int total);

  void show(int percent);
  void finish(const std::string& outcome);

 private:
  std::string name_;
  int index_, total_;
  bool tty_;
  int last_ = -1;
};

}  // namespace vocalune_cli
