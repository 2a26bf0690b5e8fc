/*
 * Turns the text a user gives into a known size or a hub repository id. One constant table maps
 * each size name to its repositories, approximate download sizes and a flag for the settings list;
 * the size lookup and the offered list both scan it in order. Text outside the table can go
 * through the repository parser, which checks every part against a narrow character set, so a
 * parsed id can be used in folder names. The table is built on first use and not changed
 * afterwards.
 */
#include "asr/store/model_names.h"

#include <algorithm>
#include <cctype>

namespace asr {

namespace {

// Decimal megabytes, typed 64-bit so that products such as 6175 * MB, over six billion, don't
// overflow 32-bit arithmetic.
constexpr std::uint64_t MB = 1000 * 1000;

// The parameter is unsigned char because std::isalnum is undefined for negative values, and the
// 0x80 test keeps out letters that a locale might add. A part may have at most 96 characters.
bool is_name_part(std::string_view s) {
  if (s.empty() || s == "." || s == ".." || s.front() == '.' || s.front() == '-' || s.size() > 96) return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return (c < 0x80 && std::isalnum(c)) || c == '.' || c == '_' || c == '-'; });
}

}  // namespace

std::string_view model_form_name(ModelForm form) {
  switch (form) {
    case ModelForm::kCTranslate2: return "CTranslate2";
    case ModelForm::kTransformers: return "transformers";
    case ModelForm::kOpenAiCheckpoint: return "OpenAI";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "";
}

const std::vector<ModelSizeName>& model_size_names() {
  // Rows that leave out the last field are not offered. "large" repeats the repositories of
  // "large-v3", and "turbo" those of "large-v3-turbo", so each pair shares its downloads. The
  // distil rows carry 0 as checkpoint size.
  static const std::vector<ModelSizeName> names = {
      {"tiny.en", "Systran/faster-whisper-tiny.en", "openai/whisper-tiny.en", 78 * MB, 152 * MB, 76 * MB},
      {"tiny", "Systran/faster-whisper-tiny", "openai/whisper-tiny", 78 * MB, 153 * MB, 76 * MB, true},
      {"base.en", "Systran/faster-whisper-base.en", "openai/whisper-base.en", 148 * MB, 292 * MB, 145 * MB},
      {"base", "Systran/faster-whisper-base", "openai/whisper-base", 148 * MB, 293 * MB, 145 * MB, true},
      {"small.en", "Systran/faster-whisper-small.en", "openai/whisper-small.en", 486 * MB, 969 * MB, 484 * MB},
      {"small", "Systran/faster-whisper-small", "openai/whisper-small", 486 * MB, 969 * MB, 484 * MB, true},
      {"medium.en", "Systran/faster-whisper-medium.en", "openai/whisper-medium.en", 1530 * MB, 3058 * MB, 1528 * MB},
      {"medium", "Systran/faster-whisper-medium", "openai/whisper-medium", 1530 * MB, 3058 * MB, 1528 * MB, true},
      {"large-v1", "Systran/faster-whisper-large-v1", "openai/whisper-large", 3090 * MB, 6175 * MB, 3087 * MB},
      {"large-v2", "Systran/faster-whisper-large-v2", "openai/whisper-large-v2", 3090 * MB, 6175 * MB, 3087 * MB},
      {"large-v3", "Systran/faster-whisper-large-v3", "openai/whisper-large-v3", 3090 * MB, 3090 * MB, 3087 * MB, true},
      {"large", "Systran/faster-whisper-large-v3", "openai/whisper-large-v3", 3090 * MB, 3090 * MB, 3087 * MB},
      {"distil-large-v2", "Systran/faster-distil-whisper-large-v2", "distil-whisper/distil-large-v2", 1515 * MB,
       1515 * MB, 0},
      {"distil-medium.en", "Systran/faster-distil-whisper-medium.en", "distil-whisper/distil-medium.en", 791 * MB,
       791 * MB, 0},
      {"distil-small.en", "Systran/faster-distil-whisper-small.en", "distil-whisper/distil-small.en", 338 * MB,
       333 * MB, 0},
      {"distil-large-v3", "Systran/faster-distil-whisper-large-v3", "distil-whisper/distil-large-v3", 1515 * MB,
       1513 * MB, 0},
      {"distil-large-v3.5", "distil-whisper/distil-large-v3.5-ct2", "distil-whisper/distil-large-v3.5", 1515 * MB,
       1513 * MB, 0},
      {"large-v3-turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo", "openai/whisper-large-v3-turbo", 1620 * MB,
       1618 * MB, 1618 * MB, true},
      {"turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo", "openai/whisper-large-v3-turbo", 1620 * MB, 1618 * MB,
       1618 * MB},
  };
  return names;
}

// Exact, case-sensitive match: "Small" finds nothing. The returned copy holds views of string
// literals, so it stays valid.
std::optional<ModelSizeName> model_size_name(std::string_view name) {
  for (const auto& entry : model_size_names())
    if (entry.name == name) return entry;
  return std::nullopt;
}

std::vector<std::string> offered_model_sizes() {
  std::vector<std::string> out;
  for (const auto& entry : model_size_names())
    if (entry.offered) out.emplace_back(entry.name);
  return out;
}

std::optional<RepositoryId> RepositoryId::parse(std::string_view text) {
  RepositoryId id;
  // The revision is cut off first, leaving only "org/name" to split. "org/name@" fails on the
  // empty revision, and a second '@' fails as a character not allowed.
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    const auto revision = text.substr(at + 1);
    if (!is_name_part(revision)) return std::nullopt;
    id.revision = std::string(revision);
    text = text.substr(0, at);
  }
  const auto slash = text.find('/');
  // Splitting at the first slash leaves any further one in the second part, where is_name_part()
  // rejects it: "a/b/c" gives nullopt.
  if (slash == std::string_view::npos || !is_name_part(text.substr(0, slash)) || !is_name_part(text.substr(slash + 1)))
    return std::nullopt;
  id.repository = std::string(text);
  return id;
}

std::string RepositoryId::text() const { return revision == "main" ? repository : repository + "@" + revision; }

}  // namespace asr
