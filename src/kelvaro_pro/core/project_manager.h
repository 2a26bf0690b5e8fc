#pragma once
// Project files (".vpro"): writing them atomically, reading them, bringing older layouts up
// to date and checking their shape.

#include <array>
#include <concepts>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/saved_queue_entry.h"
#include "kelvaro_pro/core/transcription_result.h"

namespace kelvaro_pro::core {

inline constexpr int SCHEMA_VERSION = 2;

// The QueueStatus words.
inline constexpr std::array<std::string_view, 5> VALID_STATUSES{"PENDING", "RUNNING", "COMPLETED", "ERROR",
                                                                "CANCELLED"};

// Localized status words stored by older files, and their status (exact, case-sensitive).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> LEGACY_STATUSES{{
    {"Pendente", "PENDING"},
    {"Pending", "PENDING"},
    {"Pendiente", "PENDING"},
    {"Concluído", "COMPLETED"},
    {"Completed", "COMPLETED"},
    {"Completado", "COMPLETED"},
    {"Transcrevendo", "RUNNING"},
    {"Transcrevendo...", "RUNNING"},
    {"Transcribing...", "RUNNING"},
    {"Erro", "ERROR"},
    {"Error", "ERROR"},
}};

namespace detail {

template <class T>
const SavedQueueEntry& as_saved_entry(const T& entry) {
  if constexpr (std::is_base_of_v<SavedQueueEntry, T>) {
    return entry;
  } else {
    return *entry;  // a pointer or smart pointer to an entry
  }
}

template <class T>
concept SavedEntryLike = std::is_base_of_v<SavedQueueEntry, T> || requires(const T& p) {
  { *p } -> std::convertible_to<const SavedQueueEntry&>;
};

}  // namespace detail

// Stateless; never instantiated. Failures are std::invalid_argument for a bad shape and
// std::runtime_error for a missing or unreadable file, each with a readable Portuguese
// message naming the file; a failed save lets the file system's own error through
// (std::filesystem::filesystem_error).
class ProjectManager {
 public:
  ProjectManager() = delete;

  // Writes the queue, the settings and the results as a schema-2 project file and returns
  // the absolute, normalized path written (".vpro" is appended when the path, compared in
  // lower case, lacks it). The file is replaced in one atomic step through a private
  // temporary file in its directory; on failure nothing on disk changes.
  static std::string save_project(const std::string& filepath, const std::vector<SavedQueueEntry>& queue_files,
                                  const ProjectConfig& config_dict,
                                  const TranscriptionResultMap& transcriptions_results);

  // The same for any range of queue entries: objects of a type derived from SavedQueueEntry,
  // or pointers / smart pointers to them.
  template <std::ranges::input_range Range>
  requires detail::SavedEntryLike<std::ranges::range_value_t<Range>>
  static std::string save_project(const std::string& filepath, const Range& queue_files,
                                  const ProjectConfig& config_dict,
                                  const TranscriptionResultMap& transcriptions_results) {
    std::vector<const SavedQueueEntry*> queue;
    for (const auto& entry : queue_files) queue.push_back(&detail::as_saved_entry(entry));
    return save_with_queue(filepath, queue, config_dict, transcriptions_results);
  }

  // Reads, migrates and validates a project file. The record has a "config" object, a
  // "queue" array of objects (each with a text "path", a valid "status" and the members
  // "progress", "error", "error_stage" and "result_id") and a "results" object.
  static nlohmann::ordered_json load_project(const std::string& filepath);

  // A new schema-2 record made from a parsed project (the input is not changed).
  static nlohmann::ordered_json migrate_project(const nlohmann::ordered_json& data);

  // True when the record has the shape of a project; otherwise throws std::invalid_argument.
  static bool validate_project(const nlohmann::ordered_json& data);

 private:
  static nlohmann::ordered_json migrate_owned(nlohmann::ordered_json data);
  static std::string save_with_queue(const std::string& filepath, const std::vector<const SavedQueueEntry*>& queue,
                                     const ProjectConfig& config_dict,
                                     const TranscriptionResultMap& transcriptions_results);
};

}  // namespace kelvaro_pro::core
