#pragma once
// A model download's progress on standard error: a bar redrawn in place on a terminal, a line
// per tenth otherwise.

#include <string>

#include "asr/store/download_progress.h"

namespace vocalune_cli {

class DownloadBar {
 public:
  DownloadBar();
  void show(const asr::DownloadProgress& p);
  // Ends the bar's line (when one was drawn).
  void finish();

 private:
  bool tty_;
  bool drawn_ = false;
  int last_tenth_ = -1;
  long long last_step_ = -1;  // 50 MB steps told while the total is unknown
};

}  // namespace vocalune_cli
