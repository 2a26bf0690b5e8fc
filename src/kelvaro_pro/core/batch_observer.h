#pragma once
// What a batch run tells about its files as it goes. Every call is made on the thread that runs
// the batch, in this order for one file: started, then progress (and model download) reports,
// then exactly one of finished, failed or cancelled; a file cancelled before it started gets
// only cancelled. After the last file, batch_finished once. The defaults do nothing.

#include <string>

#include "asr/store/download_progress.h"
#include "kelvaro_pro/core/batch_summary.h"
#include "kelvaro_pro/core/transcription_result.h"

namespace kelvaro_pro::core {

// One file of a batch: an identifier chosen by the caller (a queue entry's id) and the path.
struct BatchItem {
  std::string id;
  std::string path;  // as the caller holds it; not made absolute
};

// The stage a file failed in.
enum class BatchStage {
  kTranscription,  // "transcription": checking the request, loading the model, decoding
  kExport,         // "export": writing the output documents
};

// "transcription" or "export".
std::string batch_stage_name(BatchStage stage);

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;

  // `position` counts from 1; `total` is the number of files in the batch.
  virtual void file_started(const BatchItem& /*item*/, int /*position*/, int /*total*/) {}
  // A whole percentage from 0 to 90, as the engine reports it.
  virtual void file_progress(const BatchItem& /*item*/, int /*percent*/) {}
  // How the download of a missing model goes, before the file's transcription starts.
  virtual void model_download(const BatchItem& /*item*/, const asr::DownloadProgress& /*progress*/) {}
  // Transcribed and exported: the new result (its exported_paths are the files written).
  virtual void file_finished(const BatchItem& /*item*/, TranscriptionResult /*result*/) {}
  // The failure's text for the user, and the stage it happened in.
  virtual void file_failed(const BatchItem& /*item*/, const std::string& /*message*/, BatchStage /*stage*/) {}
  // Cancelled before it started, during its transcription or right after it.
  virtual void file_cancelled(const BatchItem& /*item*/) {}
  virtual void batch_finished(const BatchSummary& /*summary*/) {}
};

}  // namespace kelvaro_pro::core
