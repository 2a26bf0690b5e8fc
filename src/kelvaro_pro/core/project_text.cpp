/*
 * Builds the project record in two ways: as a JSON tree, and as text streamed member by member
 * into one string. Both walk the queue, the settings and the results in the same order, so a
 * member added, moved or given another default in one has to change in the other too. In the
 * streamed form, queue entries go through write_entry and results through write_result. Segments
 * are the bulk, so they are written directly from the records wherever no stored form has to be
 * kept.
 */
#include "kelvaro_pro/core/project_text.h"

#include <string_view>

#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/json_layout_writer.h"

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

// Declared apart from SCHEMA_VERSION in project_manager.h, which has the same value; the two have
// to be raised together.
constexpr int kSchemaVersion = 2;

void write_segments(JsonLayoutWriter& w, const std::vector<Segment>& segments) {
  w.begin_array();
  for (const auto& s : segments) {
    w.begin_object();
    w.key("start");
    w.value(s.start);
    w.key("end");
    w.value(s.end);
    w.key("text");
    w.value(s.text);
    w.end_object();
  }
  w.end_array();
}

// An empty optional is written as null, so the key written just before it always gets a value.
template <class T>
void write_optional(JsonLayoutWriter& w, const std::optional<T>& v) {
  if (v) {
    w.value(*v);
  } else {
    w.null();
  }
}

// Has to match to_json(SavedQueueEntry) in keys, order and defaults, because project_record uses
// that form for the same entry.
void write_entry(JsonLayoutWriter& w, const SavedQueueEntry& e) {
  w.begin_object();
  w.key("id");
  write_optional(w, e.id);
  w.key("path");
  w.value(e.path);
  w.key("status");
  w.value(e.status);
  w.key("progress");
  // A present progress wins whatever the status is. When absent, "COMPLETED" gives 100 and "ERROR"
  // gives 0.
  w.value(e.progress ? *e.progress : (e.status == "COMPLETED" ? 100 : 0));
  w.key("segments");
  // Once the segments differ from as_read, the stored form is out of date and the next branch
  // writes the current ones.
  if (e.stored_segments.value.is_array() && e.segments == e.stored_segments.as_read) {
    w.value(e.stored_segments.value);  // read from another program's file: kept as stored
  } else if (e.segments) {
    write_segments(w, *e.segments);
  } else {
    w.null();
  }
  w.key("error");
  write_optional(w, e.error);
  w.key("error_stage");
  write_optional(w, e.error_stage);
  w.key("result_id");
  write_optional(w, e.result_id);
  w.end_object();
}

// Members of the JSON form of a result (see to_json(TranscriptionResult)) other than the
// segments, which are written by the caller in their place.
void write_result(JsonLayoutWriter& w, const TranscriptionResult& r) {
  // Only the tree form can merge the stored members with changed fields, so this one result is
  // built as a tree, segments included.
  if (r.stored.value.is_object()) {
    w.value(Json(r));  // read from another program's file: kept member for member
    return;
  }
  // The tree form decides the members, their order and the extra members; only the
  // segments are streamed.
  TranscriptionResult shell;
  // Every field except the segments is copied; a field added to TranscriptionResult has to be
  // copied here too, or it would be absent from the text.
  shell.id = r.id;
  shell.display_name = r.display_name;
  shell.exported_paths = r.exported_paths;
  shell.language = r.language;
  shell.original_path = r.original_path;
  shell.edited_text = r.edited_text;
  shell.edited_mode_timestamps = r.edited_mode_timestamps;
  shell.variant = r.variant;
  shell.source_result_id = r.source_result_id;
  shell.translation_report = r.translation_report;
  shell.extra = r.extra;
  const Json tree = shell;

  w.begin_object();
  for (auto it = tree.begin(); it != tree.end(); ++it) {
    w.key(it.key());
    // The shell has no segments, so the tree holds an empty array here that only marks the place
    // for the real ones.
    if (it.key() == "segments") {
      write_segments(w, r.segments);
    } else {
      w.value(it.value());
    }
  }
  w.end_object();
}

}  // namespace

Json project_record(const std::vector<const SavedQueueEntry*>& queue, const ProjectConfig& config,
                    const TranscriptionResultMap& results) {
  Json record = Json::object();
  record["app"] = std::string(config::APP_NAME);
  record["version"] = std::string(config::APP_VERSION);
  record["schema_version"] = kSchemaVersion;
  record["config"] = Json(config);
  Json saved_queue = Json::array();
  for (const SavedQueueEntry* e : queue) saved_queue.push_back(Json(*e));
  record["queue"] = std::move(saved_queue);
  Json saved_results = Json::object();
  // The member name is the map's key, not the result's own id field.
  for (const auto& [id, result] : results) saved_results[id] = Json(result);
  record["results"] = std::move(saved_results);
  return record;
}

std::string project_text(const std::vector<const SavedQueueEntry*>& queue, const ProjectConfig& config,
                         const TranscriptionResultMap& results) {
  std::size_t segments = 0;
  for (const SavedQueueEntry* e : queue) segments += e->segments ? e->segments->size() : 0;
  for (const auto& [id, r] : results) segments += r.segments.size();

  std::string out;
  // An estimate that avoids repeated growth: 1000 segments reserve 4096 + 200000 = 204096 bytes.
  // Longer text still fits, since the string grows as needed.
  out.reserve(4096 + segments * 200);
  JsonLayoutWriter w(out);
  w.begin_object();
  w.key("app");
  w.value(config::APP_NAME);
  w.key("version");
  w.value(config::APP_VERSION);
  w.key("schema_version");
  w.value(kSchemaVersion);
  w.key("config");
  w.value(Json(config));
  w.key("queue");
  w.begin_array();
  for (const SavedQueueEntry* e : queue) write_entry(w, *e);
  w.end_array();
  w.key("results");
  w.begin_object();
  for (const auto& [id, r] : results) {
    w.key(id);
    write_result(w, r);
  }
  w.end_object();
  w.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace kelvaro_pro::core
