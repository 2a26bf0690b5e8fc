/*
 * Builds repeatable segments and project records for the kill tests. The contents depend only on
 * the version and size arguments, so the child process and the test can build them separately and
 * still compare saved bytes. The version goes into the segment texts, while times, ids and paths
 * stay the same.
 */
#include "kill_fixtures.h"

#include <algorithm>
#include <cstdio>

#include "kelvaro_pro/core/exporters.h"

namespace kill_test {

namespace kp = kelvaro_pro::core;

std::vector<kp::Segment> export_segments(const std::string& version, std::size_t count) {
  std::vector<kp::Segment> segments;
  segments.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Segments last 2.25 seconds with a 0.25 gap, so starts keep rising: index 2 runs from 5.0 to
    // 7.25.
    const double start = static_cast<double>(i) * 2.5;
    segments.push_back(
        {start, start + 2.25, " Versão " + version + ", frase " + std::to_string(i) + ": o rato roeu a roupa do rei."});
  }
  return segments;
}

std::vector<std::filesystem::path> write_export(const std::filesystem::path& dir, const std::string& version,
                                                std::size_t count) {
  // kill_writer makes this same call itself, to report between building and writing; media name,
  // formats and flags must match there.
  return kp::export_transcription_files(export_segments(version, count), dir / "talk.mp3", kExportFormats, true, true);
}

ProjectRecords project_records(const std::string& version, std::size_t megabytes) {
  // Long segments (about 500 bytes saved) keep the records quick to build; results of 1,000
  // segments each.
  constexpr std::size_t kSegmentsPerResult = 1000;
  // 100 MB gives 200 results; zero still gives one.
  const std::size_t results = std::max<std::size_t>(1, megabytes * 1'000'000 / 500 / kSegmentsPerResult);
  std::string sentence;
  for (int i = 0; i < 8; ++i) sentence += " O rato roeu a roupa do rei de Roma, versão " + version + ".";
  std::vector<kp::Segment> segments;
  for (std::size_t i = 0; i < kSegmentsPerResult; ++i) {
    const double start = static_cast<double>(i) * 2.5;
    segments.push_back({start, start + 2.25, sentence});
  }
  ProjectRecords p;
  p.config.language = "pt";
  for (std::size_t r = 0; r < results; ++r) {
    char id[33];
    // Fills 32 zero-padded hex digits plus the terminator.
    std::snprintf(id, sizeof id, "%032zx", r + 1);
    kp::TranscriptionResult result;
    result.id = id;
    result.display_name = "talk" + std::to_string(r) + ".mp3 (/media)";
    result.segments = segments;
    result.language = "pt";
    result.original_path = "/media/talk" + std::to_string(r) + ".mp3";
    result.exported_paths = std::vector<std::string>{"/media/talk" + std::to_string(r) + ".txt"};
    kp::SavedQueueEntry entry;
    entry.id = id;
    entry.path = *result.original_path;
    entry.status = "COMPLETED";
    entry.result_id = result.id;
    p.queue.push_back(std::move(entry));
    // The move comes last because the queue entry copies its id and path from the result.
    p.results[result.id] = std::move(result);
  }
  return p;
}

}  // namespace kill_test
