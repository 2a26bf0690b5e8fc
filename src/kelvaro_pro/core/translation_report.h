#pragma once
// What a translation run achieved: how many segments each service translated
// and which segments no service could translate (with the failed attempts).

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvaro_pro::core {

struct TranslationReport {
  // One segment that no service translated.
  struct SegmentError {
    int segment = 0;                    // counted from 1 over all segments
    std::vector<std::string> attempts;  // "<service>:<kind>", in the order asked

    bool operator==(const SegmentError&) const = default;
  };

  int total = 0;       // segments given
  int translated = 0;  // segments a service translated (all of them with equal languages)
  int failed = 0;      // segments no service translated
  // Service name -> segments it translated, in order of each service's first success.
  std::vector<std::pair<std::string, int>> providers;
  std::vector<SegmentError> errors;

  // Adds one success for `service`, appending the service on its first success.
  void count_provider(const std::string& service);
  // The count recorded for `service` (0 when absent).
  int provider_count(const std::string& service) const;

  // Why the failed segments failed when no service answered them at all: the
  // kind ("connection", "timeout" or "refused") that most of their attempts
  // name; empty when there was no attempt or any of them got an answer (an
  // error status, an answer that could not be read).
  std::string network_failure() const;

  // {"total", "translated", "failed", "providers": {name: count}, "errors": [{"segment", "attempts"}]}
  nlohmann::ordered_json to_json() const;
  // Reads the JSON form back; throws std::invalid_argument when a member is
  // missing or of the wrong type.
  static TranslationReport from_json(const nlohmann::ordered_json& json);

  bool operator==(const TranslationReport&) const = default;
};

}  // namespace kelvaro_pro::core
