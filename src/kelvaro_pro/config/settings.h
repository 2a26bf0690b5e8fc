#pragma once
// Fixed settings of the application: product identity, appearance at start,
// accepted media extensions, the interface/translation languages and the
// availability flags of optional components.
//
// Nothing here is read from a file, the command line or the environment.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvaro_pro::config {

inline constexpr std::string_view APP_NAME = "Vocalune Pro";
inline constexpr std::string_view APP_VERSION = "1.0.0";
inline constexpr std::string_view APP_AUTHOR = "Vocalune Labs";
inline constexpr std::string_view DEFAULT_THEME = "Light";

// Lower-case extensions with their leading dot. The order carries no meaning.
inline constexpr std::array<std::string_view, 13> SUPPORTED_MEDIA_EXTENSIONS{
    ".aac", ".avi", ".m4a", ".mkv", ".mov", ".mp3", ".mp4", ".ogg", ".wav", ".wma", ".wmv", ".flac", ".webm"};

// Language code -> display name, in display order. A lookup from display name
// back to code takes the first entry whose name matches.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> SUPPORTED_LANGUAGES{{
    {"pt", "Português"},
    {"en", "English"},
    {"es", "Español"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"it", "Italiano"},
}};

// Availability of optional components, fixed for the life of the process.
// These decide only what the interface offers; the engine and the exporters
// keep stricter flags of their own.
inline constexpr bool HAS_OPENAI_WHISPER = true;  // OpenAI checkpoints run on the built-in runtime
inline constexpr bool HAS_FASTER_WHISPER = true;  // the native Whisper runtime is built in
inline constexpr bool HAS_DOCX = true;
inline constexpr bool HAS_PDF_ENGINE = true;

// Hosts of the online translation services.
inline constexpr std::string_view MYMEMORY_BASE_URL = "https://api.mymemory.translated.net";
inline constexpr std::string_view LINGVA_BASE_URL = "https://lingva.ml";
inline constexpr std::string_view GTX_BASE_URL = "https://translate.googleapis.com";

// The extension of a file name: from its last dot on, or empty when the name
// has no dot other than a leading one (".mp3" has none; "clip." gives ".").
std::string file_extension(const std::filesystem::path& path);

// True when the lower-cased extension of the file name is a supported one.
bool is_media_file(const std::filesystem::path& path);

// Code of the first language whose display name matches exactly.
std::optional<std::string> language_code_for_display_name(std::string_view display_name);

// Display name of a language code, if it is one of the six.
std::optional<std::string> language_display_name(std::string_view code);

}  // namespace kelvaro_pro::config
