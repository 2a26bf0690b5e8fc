#pragma once
// One batch run: every file in turn is transcribed with the engine and its documents are
// written beside it; each success becomes a TranscriptionResult of variant "original", each
// failure is logged and classified by its stage, and the counts end in a BatchSummary. The
// window's worker and `vocalune transcribe` both run their batches through it.
//
// Cancellation is one atomic flag, read before each file, in every progress report and right
// after each transcription; once a file's export has begun it is finished and counted as
// completed. Nothing here touches an interface: the observer is told, on the running thread.

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kelvaro_pro/core/batch_observer.h"
#include "kelvaro_pro/core/batch_request.h"
#include "kelvaro_pro/core/batch_summary.h"
#include "kelvaro_pro/core/engine.h"
#include "kelvaro_pro/core/segment.h"

namespace kelvaro_pro::core {

class BatchRunner {
 public:
  // (request, media path, progress, model download) -> (segments, language)
  using TranscribeFn = std::function<std::pair<std::vector<Segment>, std::string>(
      const TranscriptionRequest&, const std::string&, const ProgressCallback&, const DownloadProgressCallback&)>;
  // (segments, media path as the base of the output names, request) -> written paths
  using ExportFn = std::function<std::vector<std::string>(const std::vector<Segment>&, const std::string&,
                                                          const TranscriptionRequest&)>;

  // The engine and the export of the core.
  BatchRunner();
  BatchRunner(TranscribeFn transcribe, ExportFn export_files);

  // Runs the files in order and returns the summary it also hands to the observer.
  BatchSummary run(const std::vector<BatchItem>& items, const BatchRequest& request, BatchObserver& observer,
                   const std::atomic<bool>& cancel) const;

  static std::pair<std::vector<Segment>, std::string> engine_transcribe(const TranscriptionRequest& request,
                                                                        const std::string& path,
                                                                        const ProgressCallback& progress,
                                                                        const DownloadProgressCallback& download);
  static std::vector<std::string> core_export(const std::vector<Segment>& segments, const std::string& path,
                                              const TranscriptionRequest& request);

 private:
  TranscribeFn _transcribe;
  ExportFn _export;
};

}  // namespace kelvaro_pro::core
