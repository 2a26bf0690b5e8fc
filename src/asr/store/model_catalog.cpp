/*
 * Gives rough download sizes from two fixed tables, one for the hub's faster-whisper files and one
 * for the OpenAI checkpoints. Lookup is by exact name, so aliases such as "large" and "large-v3"
 * have an entry each with the same figure, and a name the table lacks gives 0.
 */
#include "asr/store/model_catalog.h"

#include <map>

namespace asr {

namespace {
// Decimal megabytes in 64 bits: 3090 * MB is 3,090,000,000, which a signed 32-bit integer could
// not hold.
constexpr std::uint64_t MB = 1000 * 1000;
}  // namespace

std::uint64_t approximate_hub_download_size(const std::string& size) {
  static const std::map<std::string, std::uint64_t> sizes = {
      {"tiny.en", 78 * MB},
      {"tiny", 78 * MB},
      {"base.en", 148 * MB},
      {"base", 148 * MB},
      {"small.en", 486 * MB},
      {"small", 486 * MB},
      {"medium.en", 1530 * MB},
      {"medium", 1530 * MB},
      {"large-v1", 3090 * MB},
      {"large-v2", 3090 * MB},
      {"large-v3", 3090 * MB},
      {"large", 3090 * MB},
      {"distil-large-v2", 1515 * MB},
      {"distil-medium.en", 791 * MB},
      {"distil-small.en", 338 * MB},
      {"distil-large-v3", 1515 * MB},
      {"distil-large-v3.5", 1515 * MB},
      {"large-v3-turbo", 1620 * MB},
      {"turbo", 1620 * MB},
  };
  const auto it = sizes.find(size);
  return it == sizes.end() ? 0 : it->second;
}

// The distil sizes have no entry here, so "distil-large-v3" gives 0.
std::uint64_t approximate_openai_download_size(const std::string& size) {
  static const std::map<std::string, std::uint64_t> sizes = {
      {"tiny.en", 76 * MB},          {"tiny", 76 * MB},       {"base.en", 145 * MB},    {"base", 145 * MB},
      {"small.en", 484 * MB},        {"small", 484 * MB},     {"medium.en", 1528 * MB}, {"medium", 1528 * MB},
      {"large-v1", 3087 * MB},       {"large-v2", 3087 * MB}, {"large-v3", 3087 * MB},  {"large", 3087 * MB},
      {"large-v3-turbo", 1618 * MB}, {"turbo", 1618 * MB},
  };
  const auto it = sizes.find(size);
  return it == sizes.end() ? 0 : it->second;
}

}  // namespace asr
