#pragma once
// What `vocalune transcribe` shows of the core's batch run: each file's progress line and
// outcome and a model download's bar on standard error, and with --json one line per completed
// file on standard output.

#include <optional>

#include "download_bar.h"
#include "kelvaro_pro/core/batch_observer.h"
#include "progress_line.h"

namespace vocalune_cli {

class BatchReport : public kelvaro_pro::core::BatchObserver {
 public:
  BatchReport(int total, bool json) : total_(total), json_(json) {}

  void file_started(const kelvaro_pro::core::BatchItem& item, int position, int total) override;
  void file_progress(const kelvaro_pro::core::BatchItem& item, int percent) override;
  void model_download(const kelvaro_pro::core::BatchItem& item, const asr::DownloadProgress& progress) override;
  void file_finished(const kelvaro_pro::core::BatchItem& item, kelvaro_pro::core::TranscriptionResult result) override;
  void file_failed(const kelvaro_pro::core::BatchItem& item, const std::string& message,
                   kelvaro_pro::core::BatchStage stage) override;
  void file_cancelled(const kelvaro_pro::core::BatchItem& item) override;

 private:
  // The file's line: the one started, or a new one for a file cancelled before it started.
  ProgressLine& line(const kelvaro_pro::core::BatchItem& item);
  // Ends the file's line with its outcome.
  void finish(const std::string& outcome);

  int total_;
  bool json_;
  int reported_ = 0;  // files whose outcome was shown
  std::optional<ProgressLine> line_;
  std::optional<DownloadBar> bar_;
};

}  // namespace vocalune_cli
