/*
 * Converts a transcription result between its stored JSON and its fields without disturbing
 * records laid out differently. Reading fills the fields, gathers unknown members in extra, and
 * keeps a snapshot of the record when the fields alone would not reproduce it. Writing a result
 * with a snapshot reads that snapshot again, compares it with the current fields and replaces only
 * what changed. Both directions rely on fields_to_json as the common form for comparison.
 */
#include "kelvaro_pro/core/transcription_result.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "kelvaro_pro/core/record_json.h"

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

// Has to list every member that read_fields reads and fields_to_json writes. A name left out would
// also land in extra, whose old value would then overwrite the field on writing.
constexpr std::array<std::string_view, 11> kNamedFields{
    "id",          "display_name",           "segments", "exported_paths",   "language",          "original_path",
    "edited_text", "edited_mode_timestamps", "variant",  "source_result_id", "translation_report"};

bool is_named(const std::string& key) {
  for (const auto name : kNamedFields) {
    if (key == name) return true;
  }
  return false;
}

// Holds references only, so the record and the key have to outlive it.
class Reader {
 public:
  Reader(const Json& stored, const std::string& key) : stored_(stored), key_(key) {}

  [[noreturn]] void bad_member(const char* name) const {
    throw std::invalid_argument(std::string("Campo '") + name + "' inválido no resultado " + key_ + ".");
  }

  // An absent member gives nullptr, but a stored null gives a pointer to a null value, so callers
  // test for both.
  const Json* find(const char* name) const {
    const auto it = stored_.find(name);
    return it == stored_.end() ? nullptr : &*it;
  }

  // Text, or absent/null (nullopt).
  std::optional<std::string> optional_text(const char* name) const {
    const Json* v = find(name);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) bad_member(name);
    return v->get_ref<const std::string&>();
  }

 private:
  const Json& stored_;
  const std::string& key_;
};

// The fields of a stored record, without the snapshot of its stored form.
TranscriptionResult read_fields(const Json& stored, const std::string& key) {
  if (!stored.is_object()) throw std::invalid_argument("Resultado inválido: " + key + ".");
  const Reader r(stored, key);
  TranscriptionResult out;

  // An id that is absent, empty or of the wrong type is replaced by the key instead of being
  // refused: id 7 under the key "r1" gives "r1".
  const Json* id = r.find("id");
  out.id = (id != nullptr && id->is_string() && !id->get_ref<const std::string&>().empty())
               ? id->get_ref<const std::string&>()
               : key;
  // The key stands in only for an absent or null name; an empty stored name is kept.
  out.display_name = r.optional_text("display_name").value_or(key);
  if (const Json* v = r.find("segments"); v != nullptr && !v->is_null()) {
    if (!record_json::read_segments(*v, out.segments)) r.bad_member("segments");
  }
  if (const Json* v = r.find("exported_paths"); v != nullptr && !v->is_null()) {
    std::vector<std::string> paths;
    if (!record_json::read_texts(*v, paths)) r.bad_member("exported_paths");
    out.exported_paths = std::move(paths);
  }
  out.language = r.optional_text("language").value_or(std::string());
  out.original_path = r.optional_text("original_path");
  out.edited_text = r.optional_text("edited_text");
  if (const Json* v = r.find("edited_mode_timestamps"); v != nullptr && !v->is_null()) {
    if (!v->is_boolean()) r.bad_member("edited_mode_timestamps");
    out.edited_mode_timestamps = v->get<bool>();
  }
  out.variant = r.optional_text("variant").value_or("original");
  out.source_result_id = r.optional_text("source_result_id");
  // Unlike the members above, a stored null is taken over as the report and not treated as absent.
  if (const Json* v = r.find("translation_report"); v != nullptr) out.translation_report = *v;

  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (!is_named(it.key())) out.extra[it.key()] = it.value();
  }
  return out;
}

// The named members of a record, from its fields alone.
Json fields_to_json(const TranscriptionResult& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["display_name"] = r.display_name;
  j["segments"] = record_json::segments_to_json(r.segments);
  // Paths, source id and report are left out when absent, whereas the original path and the two
  // edit members are written as null.
  if (r.exported_paths) j["exported_paths"] = *r.exported_paths;
  j["language"] = r.language;
  j["original_path"] = r.original_path ? Json(*r.original_path) : Json(nullptr);
  j["edited_text"] = r.edited_text ? Json(*r.edited_text) : Json(nullptr);
  j["edited_mode_timestamps"] = r.edited_mode_timestamps ? Json(*r.edited_mode_timestamps) : Json(nullptr);
  j["variant"] = r.variant;
  if (r.source_result_id) j["source_result_id"] = *r.source_result_id;
  if (r.translation_report) j["translation_report"] = *r.translation_report;
  if (r.extra.is_object()) {
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it) {
      // Named members in extra are skipped so that they cannot overwrite the fields set above.
      if (!is_named(it.key())) j[it.key()] = it.value();
    }
  }
  return j;
}

// Members that are filled in when a record is read, and so written even when they were absent.
bool is_filled_on_read(const std::string& key) { return key == "id" || key == "display_name" || key == "edited_text"; }

}  // namespace

TranscriptionResult TranscriptionResult::from_json(const Json& stored, const std::string& key) {
  TranscriptionResult out = read_fields(stored, key);
  // Records this program wrote come back member for member; anything else is remembered.
  if (fields_to_json(out) != stored) out.stored.value = stored;
  return out;
}

void to_json(Json& j, const TranscriptionResult& r) {
  Json fresh = fields_to_json(r);
  const Json& stored = r.stored.value;
  if (!stored.is_object()) {
    j = std::move(fresh);
    return;
  }
  // A member is unchanged when the field holds what was read from it; it is then written as
  // it was stored (its nulls, its extra members, its place), else from the field.
  const Json as_read = fields_to_json(read_fields(stored, r.id));
  auto unchanged = [&](const std::string& key) {
    const auto now = fresh.find(key);
    const auto then = as_read.find(key);
    // Absent on both sides counts as unchanged, absent on just one side as changed.
    if (now == fresh.end() || then == as_read.end()) return now == fresh.end() && then == as_read.end();
    return *now == *then;
  };
  j = Json::object();
  // First pass, in stored order. A member that no longer has a value, such as a removed extra or a
  // cleared source id, matches no branch and is dropped.
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    const std::string& key = it.key();
    if (!is_named(key)) {
      if (const auto e = fresh.find(key); e != fresh.end()) j[key] = *e;  // extra, as it is now
    } else if (unchanged(key) && !is_filled_on_read(key)) {
      // A stored null language reads as empty text; while the field is still empty, null is
      // written back, and once it is "pt" the next branch writes "pt".
      j[key] = it.value();
    } else if (const auto now = fresh.find(key); now != fresh.end()) {
      j[key] = *now;
    }
  }
  // Second pass, for members the snapshot lacked. A missing "variant" stays out while the field is
  // still "original" and is added once it changes; new extras and the members filled on reading
  // are added as well.
  for (auto it = fresh.begin(); it != fresh.end(); ++it) {
    if (j.contains(it.key())) continue;
    if (is_named(it.key()) && unchanged(it.key()) && !is_filled_on_read(it.key())) continue;  // absent as stored
    j[it.key()] = it.value();
  }
}

}  // namespace kelvaro_pro::core
