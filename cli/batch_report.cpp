#include "batch_report.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/json_text.h"

namespace vocalune_cli {
namespace {

namespace fs = std::filesystem;
using kelvaro_pro::core::BatchItem;

std::string json_string(const std::string& s) {
  return nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One line in the layout of Python's json.dumps with its default separators.
std::string json_line(const fs::path& path, const std::string& language,
                      const std::vector<kelvaro_pro::core::Segment>& segments) {
  using kelvaro_pro::core::format_json_double;
  std::string out = "{\"path\": " + json_string(fs::absolute(path).string()) +
                    ", \"language\": " + json_string(language) + ", \"segments\": [";
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (i > 0) out += ", ";
    out += "{\"start\": " + format_json_double(s.start) + ", \"end\": " + format_json_double(s.end) +
           ", \"text\": " + json_string(s.text) + "}";
  }
  return out + "]}";
}

}  // namespace

ProgressLine& BatchReport::line(const BatchItem& item) {
  if (!line_) line_.emplace(fs::path(item.path).filename().string(), reported_ + 1, total_);
  return *line_;
}

void BatchReport::finish(const std::string& outcome) {
  if (line_) line_->finish(outcome);
  line_.reset();
  bar_.reset();
  ++reported_;
}

void BatchReport::file_started(const BatchItem& item, int, int) {
  line_.reset();
  bar_.emplace();
  line(item).show(0);
}

void BatchReport::file_progress(const BatchItem& item, int percent) {
  if (bar_) bar_->finish();
  line(item).show(percent);
}

void BatchReport::model_download(const BatchItem&, const asr::DownloadProgress& progress) {
  if (!bar_) bar_.emplace();
  bar_->show(progress);
}

void BatchReport::file_finished(const BatchItem& item, kelvaro_pro::core::TranscriptionResult result) {
  line(item).show(100);
  std::string outcome = "done";
  for (const auto& w : result.exported_paths.value_or(std::vector<std::string>{}))
    outcome += (outcome == "done" ? " -> " : ", ") + fs::path(w).filename().string();
  finish(outcome);
  if (json_) {
    std::printf("%s\n", json_line(item.path, result.language, result.segments).c_str());
    std::fflush(stdout);
  }
}

void BatchReport::file_failed(const BatchItem& item, const std::string& message, kelvaro_pro::core::BatchStage stage) {
  line(item);
  finish(kelvaro_pro::core::batch_stage_name(stage) + " failed: " + message);
}

void BatchReport::file_cancelled(const BatchItem& item) {
  line(item);
  finish("cancelled");
}

}  // namespace vocalune_cli
