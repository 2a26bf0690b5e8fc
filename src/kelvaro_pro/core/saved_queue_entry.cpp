/*
 * Converts one queue entry between its stored JSON and SavedQueueEntry. Reading checks each member
 * and keeps the stored segments beside the parsed ones when the parsed form would lose something.
 * Writing uses that stored copy only while the segments are still the ones read from it.
 */
#include "kelvaro_pro/core/saved_queue_entry.h"

#include <cmath>
#include <stdexcept>

#include "kelvaro_pro/core/record_json.h"

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void bad_member(const char* name) {
  throw std::invalid_argument(std::string("Campo '") + name + "' inválido no item da fila.");
}

// Text or null/absent; anything else is refused.
std::optional<std::string> optional_text(const Json& stored, const char* name) {
  // Absent and null are merged here, so the difference is not kept; to_json writes null for both.
  const auto it = stored.find(name);
  if (it == stored.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) bad_member(name);
  return it->get_ref<const std::string&>();
}

}  // namespace

SavedQueueEntry SavedQueueEntry::from_json(const Json& stored) {
  if (!stored.is_object()) throw std::invalid_argument("Item da fila inválido.");
  const auto path_it = stored.find("path");
  if (path_it == stored.end() || !path_it->is_string()) throw std::invalid_argument("Item da fila inválido.");

  SavedQueueEntry e;
  e.path = path_it->get_ref<const std::string&>();
  e.id = optional_text(stored, "id");
  if (e.id && e.id->empty()) e.id.reset();
  if (const auto it = stored.find("status"); it != stored.end()) {
    if (!it->is_string()) bad_member("status");
    e.status = it->get_ref<const std::string&>();
  }
  // Progress stays absent rather than becoming 0, so that the default can follow the status at the
  // time of writing.
  if (const auto it = stored.find("progress"); it != stored.end() && !it->is_null()) {
    const auto value = record_json::number(*it);
    // NaN is refused here because std::fmax(0.0, NaN) returns 0 and would hide it.
    if (!value || std::isnan(*value)) bad_member("progress");
    // Truncates, then limits: 45.9 gives 45, -3 gives 0 and 250 gives 100. Limiting before the
    // cast keeps huge or infinite values within the range of int.
    const double clamped = std::fmin(100.0, std::fmax(0.0, std::trunc(*value)));
    e.progress = static_cast<int>(clamped);
  }
  if (const auto it = stored.find("segments"); it != stored.end() && !it->is_null()) {
    std::vector<Segment> segments;
    if (!record_json::read_segments(*it, segments)) bad_member("segments");
    // Differs when a segment has an extra member, lacks "text" or lists its members in another
    // order. The copy into as_read has to come before the move below empties the local vector.
    if (record_json::segments_to_json(segments) != *it) {
      e.stored_segments.value = *it;
      e.stored_segments.as_read = segments;
    }
    e.segments = std::move(segments);
  }
  e.error = optional_text(stored, "error");
  e.error_stage = optional_text(stored, "error_stage");
  e.result_id = optional_text(stored, "result_id");
  return e;
}

void to_json(Json& j, const SavedQueueEntry& e) {
  j = Json::object();
  j["id"] = e.id ? Json(*e.id) : Json(nullptr);
  j["path"] = e.path;
  j["status"] = e.status;
  j["progress"] = e.progress ? *e.progress : (e.status == "COMPLETED" ? 100 : 0);
  // Equality with as_read shows that the segments are unchanged. After an edit the stored array is
  // ignored, and with it any extra members inside its segments.
  if (e.stored_segments.value.is_array() && e.segments == e.stored_segments.as_read) {
    j["segments"] = e.stored_segments.value;
  } else {
    j["segments"] = e.segments ? record_json::segments_to_json(*e.segments) : Json(nullptr);
  }
  j["error"] = e.error ? Json(*e.error) : Json(nullptr);
  j["error_stage"] = e.error_stage ? Json(*e.error_stage) : Json(nullptr);
  j["result_id"] = e.result_id ? Json(*e.result_id) : Json(nullptr);
}

}  // namespace kelvaro_pro::core
