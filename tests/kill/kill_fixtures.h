#pragma once
// The contents the kill tests write: the same for the child that is killed and for the test
// that checks what it left. `version` tells two contents apart in every byte range that counts.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/saved_queue_entry.h"
#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/transcription_result.h"

namespace kill_test {

// Text formats of the export (the document formats take seconds to lay out 10,000 lines).
inline const std::vector<std::string> kExportFormats{"txt", "srt", "vtt", "json"};

// `count` segments of a transcription, their texts marked with `version`.
std::vector<kelvaro_pro::core::Segment> export_segments(const std::string& version, std::size_t count);

// Writes the export of `count` segments marked with `version` beside dir/talk.mp3, replacing
// what is there; returns the paths written.
std::vector<std::filesystem::path> write_export(const std::filesystem::path& dir, const std::string& version,
                                                std::size_t count);

struct ProjectRecords {
  std::vector<kelvaro_pro::core::SavedQueueEntry> queue;
  kelvaro_pro::core::ProjectConfig config;
  kelvaro_pro::core::TranscriptionResultMap results;
};

// A project of about `megabytes` MB once saved, marked with `version`.
ProjectRecords project_records(const std::string& version, std::size_t megabytes);

}  // namespace kill_test
