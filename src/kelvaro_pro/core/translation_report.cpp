#include "kelvaro_pro/core/translation_report.h"

#include <stdexcept>

namespace kelvaro_pro::core {

namespace {

constexpr const char* kInvalidReport = "Relatório de tradução inválido";

int read_count(const nlohmann::ordered_json& json, const char* key) {
  if (!json.contains(key) || !json.at(key).is_number_integer()) throw std::invalid_argument(kInvalidReport);
  return json.at(key).get<int>();
}

}  // namespace

void TranslationReport::count_provider(const std::string& service) {
  for (auto& [name, count] : providers) {
    if (name == service) {
      ++count;
      return;
    }
  }
  providers.emplace_back(service, 1);
}

std::string TranslationReport::network_failure() const {
  static constexpr const char* kKinds[] = {"connection", "timeout", "refused"};
  int counts[3] = {0, 0, 0};
  for (const SegmentError& error : errors) {
    for (const std::string& attempt : error.attempts) {
      const std::string kind = attempt.substr(attempt.rfind(':') + 1);
      int k = 0;
      while (k < 3 && kind != kKinds[k]) ++k;
      if (k == 3) return {};
      ++counts[k];
    }
  }
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (counts[k] > counts[best]) best = k;
  return counts[best] == 0 ? std::string() : std::string(kKinds[best]);
}

int TranslationReport::provider_count(const std::string& service) const {
  for (const auto& [name, count] : providers) {
    if (name == service) return count;
  }
  return 0;
}

nlohmann::ordered_json TranslationReport::to_json() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["total"] = total;
  json["translated"] = translated;
  json["failed"] = failed;
  json["providers"] = nlohmann::ordered_json::object();
  for (const auto& [name, count] : providers) json["providers"][name] = count;
  json["errors"] = nlohmann::ordered_json::array();
  for (const auto& error : errors) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["segment"] = error.segment;
    entry["attempts"] = error.attempts;
    json["errors"].push_back(std::move(entry));
  }
  return json;
}

TranslationReport TranslationReport::from_json(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument(kInvalidReport);
  TranslationReport report;
  report.total = read_count(json, "total");
  report.translated = read_count(json, "translated");
  report.failed = read_count(json, "failed");

  if (!json.contains("providers") || !json.at("providers").is_object()) throw std::invalid_argument(kInvalidReport);
  for (const auto& [name, count] : json.at("providers").items()) {
    if (!count.is_number_integer()) throw std::invalid_argument(kInvalidReport);
    report.providers.emplace_back(name, count.get<int>());
  }

  if (!json.contains("errors") || !json.at("errors").is_array()) throw std::invalid_argument(kInvalidReport);
  for (const auto& entry : json.at("errors")) {
    if (!entry.is_object() || !entry.contains("attempts") || !entry.at("attempts").is_array())
      throw std::invalid_argument(kInvalidReport);
    SegmentError error;
    error.segment = read_count(entry, "segment");
    for (const auto& attempt : entry.at("attempts")) {
      if (!attempt.is_string()) throw std::invalid_argument(kInvalidReport);
      error.attempts.push_back(attempt.get<std::string>());
    }
    report.errors.push_back(std::move(error));
  }
  return report;
}

}  // namespace kelvaro_pro::core
