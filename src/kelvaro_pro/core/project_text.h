#pragma once
// The schema-2 project record built from the window's records, as a JSON tree and as the
// text of a project file.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/saved_queue_entry.h"
#include "kelvaro_pro/core/transcription_result.h"

namespace kelvaro_pro::core {

// {"app", "version", "schema_version", "config", "queue", "results"} in this order.
nlohmann::ordered_json project_record(const std::vector<const SavedQueueEntry*>& queue, const ProjectConfig& config,
                                      const TranscriptionResultMap& results);

// dump_json(project_record(...)) followed by a line feed, written straight from the records
// (large projects never exist as a JSON tree).
std::string project_text(const std::vector<const SavedQueueEntry*>& queue, const ProjectConfig& config,
                         const TranscriptionResultMap& results);

}  // namespace kelvaro_pro::core
