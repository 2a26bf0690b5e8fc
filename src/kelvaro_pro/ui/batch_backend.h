#pragma once
// What the batch worker and the settings watcher need of the core: the
// transcription engine, the document export and the engine's model cache.
// By default each member calls the core; tests may put other functions in.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kelvaro_pro/core/model_library.h"
#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/transcription_request.h"

namespace kelvaro_pro::ui {

struct BatchBackend {
  using ProgressCallback = std::function<void(int)>;
  // (request, path, progress) -> (segments, language)
  using TranscribeFn = std::function<std::pair<std::vector<core::Segment>, std::string>(
      const core::TranscriptionRequest&, const std::string&, const ProgressCallback&)>;
  // (segments, base output path, formats, include_timestamps, overwrite) -> written paths
  using ExportFn = std::function<std::vector<std::string>(const std::vector<core::Segment>&, const std::string&,
                                                          const std::vector<core::ExportFormat>&, bool, bool)>;

  TranscribeFn transcribe = core_transcribe;
  ExportFn export_files = core_export_files;
  std::function<void()> clear_cache = core_clear_cache;

  static std::pair<std::vector<core::Segment>, std::string> core_transcribe(const core::TranscriptionRequest& request,
                                                                            const std::string& path,
                                                                            const ProgressCallback& progress);
  static std::vector<std::string> core_export_files(const std::vector<core::Segment>& segments,
                                                    const std::string& base_output_path,
                                                    const std::vector<core::ExportFormat>& formats,
                                                    bool include_timestamps, bool overwrite);
  static void core_clear_cache();
  // The export module's own availability of the DOCX writer.
  static bool export_has_docx();

  // While one lives, core_transcribe on this thread tells `report` how the download of a
  // missing model goes (the report may throw to cancel it). The batch worker holds one per
  // file; stand-in transcribers never see it.
  class DownloadReport {
   public:
    explicit DownloadReport(core::ModelDownloadCallback report);
    ~DownloadReport();
    DownloadReport(const DownloadReport&) = delete;
    DownloadReport& operator=(const DownloadReport&) = delete;

   private:
    core::ModelDownloadCallback _previous;
  };
};

}  // namespace kelvaro_pro::ui
