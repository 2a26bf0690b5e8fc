#include "kelvaro_pro/core/project_config.h"

#include <cstdint>
#include <stdexcept>

#include "kelvaro_pro/core/record_json.h"

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void bad_member(const char* name) {
  throw std::invalid_argument(std::string("Campo '") + name + "' inválido na configuração do projeto.");
}

void take_text(const Json& stored, const char* name, std::string& field) {
  const auto it = stored.find(name);
  if (it == stored.end()) return;
  if (!it->is_string()) bad_member(name);
  field = it->get_ref<const std::string&>();
}

void take_flag(const Json& stored, const char* name, bool& field) {
  const auto it = stored.find(name);
  if (it == stored.end()) return;
  if (!it->is_boolean()) bad_member(name);
  field = it->get<bool>();
}

void take_count(const Json& stored, const char* name, int low, int high, int& field) {
  const auto it = stored.find(name);
  if (it == stored.end()) return;
  if (!it->is_number_integer()) bad_member(name);
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) bad_member(name);
  field = static_cast<int>(value);
}

}  // namespace

ProjectConfig ProjectConfig::from_json(const Json& stored, const ProjectConfig& base) {
  if (!stored.is_object()) throw std::invalid_argument("Configuração do projeto inválida.");
  ProjectConfig out = base;
  take_text(stored, "engine", out.engine);
  take_text(stored, "model", out.model);
  take_text(stored, "device", out.device);
  take_text(stored, "compute", out.compute);
  take_text(stored, "language", out.language);
  if (const auto it = stored.find("timestamps"); it != stored.end()) {
    if (!it->is_boolean()) bad_member("timestamps");
    out.timestamps = it->get<bool>();
  }
  if (const auto it = stored.find("formats"); it != stored.end()) {
    if (!record_json::read_texts(*it, out.formats)) bad_member("formats");
  }
  take_text(stored, "theme", out.theme);
  take_text(stored, "ui_language", out.ui_language);
  take_flag(stored, "word_timestamps", out.word_timestamps);
  take_flag(stored, "subtitle_shape", out.subtitle_shape);
  take_count(stored, "max_line_width", 1, 200, out.max_line_width);
  take_count(stored, "max_lines", 1, 10, out.max_lines);
  take_flag(stored, "karaoke", out.karaoke);
  return out;
}

ProjectConfig ProjectConfig::from_json(const Json& stored) { return from_json(stored, ProjectConfig{}); }

void to_json(Json& j, const ProjectConfig& c) {
  j = Json::object();
  j["engine"] = c.engine;
  j["model"] = c.model;
  j["device"] = c.device;
  j["compute"] = c.compute;
  j["language"] = c.language;
  j["timestamps"] = c.timestamps;
  j["formats"] = c.formats;
  j["theme"] = c.theme;
  j["ui_language"] = c.ui_language;
  const ProjectConfig defaults;
  if (c.word_timestamps != defaults.word_timestamps) j["word_timestamps"] = c.word_timestamps;
  if (c.subtitle_shape != defaults.subtitle_shape) j["subtitle_shape"] = c.subtitle_shape;
  if (c.max_line_width != defaults.max_line_width) j["max_line_width"] = c.max_line_width;
  if (c.max_lines != defaults.max_lines) j["max_lines"] = c.max_lines;
  if (c.karaoke != defaults.karaoke) j["karaoke"] = c.karaoke;
}

}  // namespace kelvaro_pro::core
