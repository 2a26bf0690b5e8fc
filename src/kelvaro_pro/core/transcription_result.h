#pragma once
// One transcription of a media file, or one translation of another result.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/segment.h"

namespace kelvaro_pro::core {

// Field names are the member names of a record in a project file's "results", in the order
// in which the record's creators write them; absent optionals are not written.
struct TranscriptionResult {
  std::string id;            // 32 lowercase hex digits; equal to the record's key in the map
  std::string display_name;  // shown in the editor's file chooser
  std::vector<Segment> segments;
  std::optional<std::vector<std::string>> exported_paths;    // originals only
  std::string language;                                      // language code
  std::optional<std::string> original_path;                  // null when unknown
  std::optional<std::string> edited_text;                    // the editor's unsaved-edit copy
  std::optional<bool> edited_mode_timestamps;                // timestamps shown when it was taken
  std::string variant = "original";                          // "original" or "translation"
  std::optional<std::string> source_result_id;               // translations only
  std::optional<nlohmann::ordered_json> translation_report;  // translations only, as stored
  // Members of a stored record that none of the fields above names, kept as they were
  // read and written back after the named ones.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();
  // The record as read from a project file, when the fields above would not write it back
  // member for member (a null `language` or `exported_paths`, extra members inside
  // segments, another order). Writing keeps every stored member whose field is unchanged.
  // Not part of the record's value: two results that differ only here compare equal.
  struct StoredForm {
    nlohmann::ordered_json value;  // null: the fields write the record as it was read
    bool operator==(const StoredForm&) const { return true; }
  } stored;

  bool operator==(const TranscriptionResult&) const = default;

  // Reads a record of a loaded project's "results" stored under `key`: `id` is the stored
  // non-empty text "id", else the key; `display_name` the stored text, else the key;
  // absent or null optionals stay absent; absent or null `segments` are empty, absent `language`
  // is empty and absent `variant` is "original"; see `stored` for what is kept besides. Throws std::invalid_argument
  // with "Resultado inválido: <key>." when `stored` is not an object, and "Campo '<name>' inválido no resultado <key>."
  // when a named member has the wrong type.
  static TranscriptionResult from_json(const nlohmann::ordered_json& stored, const std::string& key);
};

// Results by id, in order of creation (or of the file); assigning to an existing key keeps
// its place.
using TranscriptionResultMap = nlohmann::ordered_map<std::string, TranscriptionResult>;

void to_json(nlohmann::ordered_json& j, const TranscriptionResult& result);

}  // namespace kelvaro_pro::core
