#include "kelvaro_pro/core/batch_runner.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/failure_text.h"
#include "kelvaro_pro/core/transcription_cancelled.h"
#include "kelvaro_pro/core/uuid.h"

namespace kelvaro_pro::core {

namespace {

namespace fs = std::filesystem;

// The absolute, normal form of the file's folder; the folder as given when the path cannot be
// made absolute.
std::string absolute_folder(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  return absolute.lexically_normal().parent_path().string();
}

TranscriptionResult result_of(const BatchItem& item, std::vector<Segment> segments, std::string language,
                              std::vector<std::string> exported) {
  TranscriptionResult record;
  record.id = new_uuid_hex();
  record.display_name = fs::path(item.path).filename().string() + " (" + absolute_folder(item.path) + ")";
  record.segments = std::move(segments);
  record.exported_paths = std::move(exported);
  record.language = std::move(language);
  record.original_path = item.path;
  record.variant = "original";
  return record;
}

}  // namespace

std::string batch_stage_name(BatchStage stage) { return stage == BatchStage::kExport ? "export" : "transcription"; }

BatchRunner::BatchRunner() : BatchRunner(engine_transcribe, core_export) {}

BatchRunner::BatchRunner(TranscribeFn transcribe, ExportFn export_files)
    : _transcribe(std::move(transcribe)), _export(std::move(export_files)) {}

std::pair<std::vector<Segment>, std::string> BatchRunner::engine_transcribe(const TranscriptionRequest& request,
                                                                            const std::string& path,
                                                                            const ProgressCallback& progress,
                                                                            const DownloadProgressCallback& download) {
  return TranscriptionEngine::transcribe(request, path, progress, download);
}

std::vector<std::string> BatchRunner::core_export(const std::vector<Segment>& segments, const std::string& path,
                                                  const TranscriptionRequest& request) {
  std::vector<std::string> written;
  for (const auto& p : export_transcription_files(segments, path, request.formats, request.include_timestamps,
                                                  request.overwrite, request.subtitles))
    written.push_back(p.string());
  return written;
}

BatchSummary BatchRunner::run(const std::vector<BatchItem>& items, const BatchRequest& request, BatchObserver& observer,
                              const std::atomic<bool>& cancel) const {
  static const auto log = config::get_logger("kelvaro_pro.core.batch");
  const auto cancelled = [&cancel] { return cancel.load(std::memory_order_acquire); };
  BatchSummary summary;
  const int total = static_cast<int>(items.size());
  for (int index = 0; index < total; ++index) {
    const BatchItem& item = items[static_cast<std::size_t>(index)];
    if (cancelled()) {
      ++summary.cancelled;
      observer.file_cancelled(item);
      continue;
    }
    observer.file_started(item, index + 1, total);

    BatchStage stage = BatchStage::kTranscription;
    TranscriptionResult record;
    try {
      // The engine repeats its last percentage many times a second (so that a cancellation is
      // seen at once); the observer hears each new one. 0 is where every file starts.
      int shown = 0;
      const ProgressCallback progress = [&](int percent) {
        if (cancelled()) throw TranscriptionCancelled();
        if (percent == shown) return;
        shown = percent;
        observer.file_progress(item, percent);
      };
      const DownloadProgressCallback download = [&](const asr::DownloadProgress& p) {
        if (cancelled()) throw TranscriptionCancelled();
        observer.model_download(item, p);
      };
      auto [segments, language] = _transcribe(request.for_transcription(), item.path, progress, download);
      if (cancelled()) throw TranscriptionCancelled();

      stage = BatchStage::kExport;
      std::vector<std::string> exported = _export(segments, item.path, request.for_export());
      record = result_of(item, std::move(segments), std::move(language), std::move(exported));
    } catch (const TranscriptionCancelled&) {
      ++summary.cancelled;
      observer.file_cancelled(item);
      continue;
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      const std::string name = batch_stage_name(stage);
      config::log_exception(log, "Falha na etapa " + name + " do item " + item.id, failure);
      ++summary.failed;
      observer.file_failed(item, failure_text(failure), stage);
      continue;
    }
    ++summary.completed;
    summary.new_ids.push_back(record.id);
    observer.file_finished(item, std::move(record));
  }
  observer.batch_finished(summary);
  return summary;
}

}  // namespace kelvaro_pro::core
