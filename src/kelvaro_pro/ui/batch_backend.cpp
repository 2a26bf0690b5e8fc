/*
 * Forwards the interface's batch work to the core: transcription, export, cache clearing and the
 * DOCX check. The download callback has no place in the transcribe signature, so a DownloadReport
 * puts it in a thread-local slot that core_transcribe reads; both must therefore run on the same
 * thread.
 */
#include "kelvaro_pro/ui/batch_backend.h"

#include "kelvaro_pro/core/engine.h"
#include "kelvaro_pro/core/exporters.h"

#include <utility>

namespace kelvaro_pro::ui {

namespace {
thread_local core::ModelDownloadCallback t_download_report;
}  // namespace

// The callback already in the slot is kept and put back by the destructor, so nested reports must
// end in reverse order of creation.
BatchBackend::DownloadReport::DownloadReport(core::ModelDownloadCallback report)
    : _previous(std::exchange(t_download_report, std::move(report))) {}

BatchBackend::DownloadReport::~DownloadReport() { t_download_report = std::move(_previous); }

std::pair<std::vector<core::Segment>, std::string> BatchBackend::core_transcribe(
    const core::TranscriptionRequest& request, const std::string& path, const ProgressCallback& progress) {
  return core::TranscriptionEngine::transcribe(request, path, progress, t_download_report);
}

std::vector<std::string> BatchBackend::core_export_files(const std::vector<core::Segment>& segments,
                                                         const std::string& base_output_path,
                                                         const std::vector<core::ExportFormat>& formats,
                                                         bool include_timestamps, bool overwrite) {
  std::vector<std::string> written;
  // The core gives path objects; the interface's ExportFn works with plain strings.
  for (const auto& path :
       core::export_transcription_files(segments, base_output_path, formats, include_timestamps, overwrite))
    written.push_back(path.string());
  return written;
}

void BatchBackend::core_clear_cache() { core::TranscriptionEngine::clear_cache(); }

bool BatchBackend::export_has_docx() { return core::HAS_DOCX(); }

}  // namespace kelvaro_pro::ui
