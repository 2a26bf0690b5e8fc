#pragma once
// The saved form of one queue entry: every field of the window's queue entry except its row.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/segment.h"

namespace kelvaro_pro::core {

// Field names are the member names of an entry of a project file's "queue", in file order.
// An absent optional is written as its default: null, or for `progress` 100 when the status
// is "COMPLETED" and 0 otherwise.
struct SavedQueueEntry {
  std::optional<std::string> id;
  std::string path;                              // the media file as it was supplied (not made absolute)
  std::string status = "PENDING";                // a QueueStatus word
  std::optional<int> progress;                   // percent, 0 to 100
  std::optional<std::vector<Segment>> segments;  // of the last successful transcription
  std::optional<std::string> error;              // message of the last failure
  std::optional<std::string> error_stage;        // "transcription" or "export"
  std::optional<std::string> result_id;
  // The "segments" member as read from a project file, when `segments` would not write it
  // back as it was (members inside segments, integer times); written back while `segments`
  // still holds what was read from it. Not part of the entry's value.
  struct StoredSegments {
    nlohmann::ordered_json value;  // null: `segments` writes the member as it was read
    std::optional<std::vector<Segment>> as_read;
    bool operator==(const StoredSegments&) const { return true; }
  } stored_segments;

  bool operator==(const SavedQueueEntry&) const = default;

  // Reads an entry of a loaded (migrated and validated) project. Absent or null members stay
  // absent; an empty "id" counts as absent; "status" defaults to "PENDING"; a stored progress
  // is cut to a whole number within 0 to 100. Throws std::invalid_argument with
  // "Item da fila inválido." when the entry is not an object with a text "path", and
  // "Campo '<name>' inválido no item da fila." when a member has the wrong type.
  static SavedQueueEntry from_json(const nlohmann::ordered_json& stored);
};

// The eight members, in the order above, defaults filled in.
void to_json(nlohmann::ordered_json& j, const SavedQueueEntry& entry);

}  // namespace kelvaro_pro::core
