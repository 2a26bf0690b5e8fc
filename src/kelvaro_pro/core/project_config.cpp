#include "kelvaro_pro/core/project_config.h"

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
}

}  // namespace kelvaro_pro::core
