#include "kelvaro_pro/config/settings.h"

#include <algorithm>

namespace kelvaro_pro::config {

std::string file_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A name whose only dot is its first character (".mp3") has no extension.
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

bool is_media_file(const std::filesystem::path& path) {
  std::string ext = file_extension(path);
  if (ext.empty()) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return std::find(SUPPORTED_MEDIA_EXTENSIONS.begin(), SUPPORTED_MEDIA_EXTENSIONS.end(), ext) !=
         SUPPORTED_MEDIA_EXTENSIONS.end();
}

std::optional<std::string> language_code_for_display_name(std::string_view display_name) {
  for (const auto& [code, name] : SUPPORTED_LANGUAGES) {
    if (name == display_name) return std::string(code);
  }
  return std::nullopt;
}

std::optional<std::string> language_display_name(std::string_view code) {
  for (const auto& [c, name] : SUPPORTED_LANGUAGES) {
    if (c == code) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace kelvaro_pro::config
