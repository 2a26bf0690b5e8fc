#pragma once
// The processing and interface settings that a project keeps and a batch runs with.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/config/settings.h"

namespace kelvaro_pro::core {

// Field names are the member names of the "config" object of a project file, in file order.
// The defaults are those of a fresh main window (the DOCX tick, which depends on the
// export module, is left to the window).
struct ProjectConfig {
  std::string engine{config::HAS_FASTER_WHISPER ? "faster-whisper" : "openai-whisper"};
  std::string model = "base";
  std::string device = "auto";
  std::string compute = "int8";
  std::string language = "auto";  // "auto" or a language code of the audio
  bool timestamps = true;
  std::vector<std::string> formats{"txt"};   // ticked formats, in the order txt docx pdf srt vtt json
  std::string theme{config::DEFAULT_THEME};  // "Light" or "Dark"
  std::string ui_language = "pt";
  // Subtitles: written only when they differ from these defaults, so that a project that never
  // changed them is stored as before.
  bool word_timestamps = false;  // segments timed word by word
  bool subtitle_shape = false;   // SRT/WebVTT cues shaped to reading rules
  int max_line_width = 42;       // display columns per subtitle line (1 to 200)
  int max_lines = 2;             // lines per subtitle cue (1 to 10)
  bool karaoke = false;          // WebVTT with a timestamp tag before each word

  bool operator==(const ProjectConfig&) const = default;

  // `base` with every member present in `stored` taken over (members that are absent keep
  // the value of `base`; unknown members are ignored). Throws std::invalid_argument with
  // "Campo '<name>' inválido na configuração do projeto." when a member has the wrong type (or
  // a number of lines or columns out of its range),
  // and "Configuração do projeto inválida." when `stored` is not an object.
  static ProjectConfig from_json(const nlohmann::ordered_json& stored, const ProjectConfig& base);
  // The same over the defaults.
  static ProjectConfig from_json(const nlohmann::ordered_json& stored);
};

// The nine members, in the order above, then the subtitle members that differ from their
// defaults.
void to_json(nlohmann::ordered_json& j, const ProjectConfig& config);

}  // namespace kelvaro_pro::core
