/*
 * Turns a size name or a path into a folder holding a Whisper model, using only environment
 * variables and the local disk. locate_model tries the text as a folder first, then takes
 * candidates from model_search_paths and returns the first that is_model_dir accepts. Candidates
 * are built whether or not they exist, so a failed search can list every place tried. The name
 * table is constant, while environment and disk are read again on each call, so a changed variable
 * counts from the next one.
 */
#include "asr/models/model_locator.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include "asr/models/transformers_checkpoint.h"

namespace asr {

namespace {

// Aliases share a repository: large and large-v3 resolve to the same cache folder, as do turbo and
// large-v3-turbo.
const std::map<std::string, std::string>& repositories() {
  static const std::map<std::string, std::string> table = {
      {"tiny.en", "Systran/faster-whisper-tiny.en"},
      {"tiny", "Systran/faster-whisper-tiny"},
      {"base.en", "Systran/faster-whisper-base.en"},
      {"base", "Systran/faster-whisper-base"},
      {"small.en", "Systran/faster-whisper-small.en"},
      {"small", "Systran/faster-whisper-small"},
      {"medium.en", "Systran/faster-whisper-medium.en"},
      {"medium", "Systran/faster-whisper-medium"},
      {"large-v1", "Systran/faster-whisper-large-v1"},
      {"large-v2", "Systran/faster-whisper-large-v2"},
      {"large-v3", "Systran/faster-whisper-large-v3"},
      {"large", "Systran/faster-whisper-large-v3"},
      {"distil-large-v2", "Systran/faster-distil-whisper-large-v2"},
      {"distil-medium.en", "Systran/faster-distil-whisper-medium.en"},
      {"distil-small.en", "Systran/faster-distil-whisper-small.en"},
      {"distil-large-v3", "Systran/faster-distil-whisper-large-v3"},
      {"distil-large-v3.5", "distil-whisper/distil-large-v3.5-ct2"},
      {"large-v3-turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo"},
      {"turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo"},
  };
  return table;
}

}  // namespace

// A variable set to empty text gives the same result as an unset one, so callers move on to their
// next fallback in both cases.
std::string environment_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::filesystem::path user_home() {
  const std::string h = environment_text("HOME");
  return h.empty() ? std::filesystem::path(".") : std::filesystem::path(h);
}

std::filesystem::path hub_cache_dir() {
  // Taken as is, while the broader settings below get subfolders added: HF_HOME=/data/hf gives
  // /data/hf/hub.
  if (auto v = environment_text("HF_HUB_CACHE"); !v.empty()) return v;
  if (auto v = environment_text("HF_HOME"); !v.empty()) return std::filesystem::path(v) / "hub";
  if (auto v = environment_text("XDG_CACHE_HOME"); !v.empty()) return std::filesystem::path(v) / "huggingface" / "hub";
  return user_home() / ".cache" / "huggingface" / "hub";
}

namespace {

// The snapshot folder refs/main points to (or the only snapshot when there is no ref).
std::filesystem::path hub_snapshot(const std::filesystem::path& repo_dir) {
  const auto snapshots = repo_dir / "snapshots";
  std::ifstream ref(repo_dir / "refs" / "main");
  std::string hash;
  if (ref && std::getline(ref, hash)) {
    while (!hash.empty() && (hash.back() == '\r' || hash.back() == ' ')) hash.pop_back();
    // A slash or ".." could lead out of the snapshots folder, so such a ref is treated like a
    // missing one and the scan below decides.
    if (!hash.empty() && hash.find('/') == std::string::npos && hash.find("..") == std::string::npos)
      return snapshots / hash;
  }
  std::error_code ec;
  std::filesystem::path only;
  int count = 0;
  // With the error code, a missing snapshots folder gives an empty loop instead of an exception,
  // leaving count at 0.
  for (const auto& entry : std::filesystem::directory_iterator(snapshots, ec)) {
    if (entry.is_directory()) {
      only = entry.path();
      ++count;
    }
  }
  // With no snapshot or several, nothing is guessed: the path returned still serves as a candidate
  // to test and to name in the error.
  return count == 1 ? only : snapshots / "main";
}

// A CTranslate2 folder (model.bin) or a transformers one (config.json and safetensors).
bool is_model_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "model.bin", ec) || is_transformers_whisper_folder(dir);
}

bool looks_like_path(const std::string& s) {
  return s.find('/') != std::string::npos || s.find('\\') != std::string::npos || s.find("..") != std::string::npos ||
         s == "." || s.starts_with("~");
}

}  // namespace

std::filesystem::path own_models_dir() {
  if (auto v = environment_text("VP_MODELS_DIR"); !v.empty()) return v;
  return user_home() / ".vocalune-pro" / "models";
}

std::optional<std::string> hub_repository(const std::string& size) {
  auto it = repositories().find(size);
  if (it == repositories().end()) return std::nullopt;
  return it->second;
}

// The names come out in the map's sorted order, aliases included.
std::vector<std::string> known_model_sizes() {
  std::vector<std::string> out;
  for (const auto& [k, v] : repositories()) out.push_back(k);
  return out;
}

std::vector<std::filesystem::path> model_search_paths(const std::string& size) {
  if (size.empty() || looks_like_path(size) || size.find('\0') != std::string::npos)
    throw std::invalid_argument("Nome de modelo inválido: \"" + size + "\"");
  std::vector<std::filesystem::path> paths;
  if (auto repo = hub_repository(size)) {
    std::string folder = "models--" + *repo;
    // Follows the hub cache's folder naming: "models--Systran/faster-whisper-base" becomes
    // "models--Systran--faster-whisper-base". The replacement holds no slash, so the loop ends.
    for (auto pos = folder.find('/'); pos != std::string::npos; pos = folder.find('/')) folder.replace(pos, 1, "--");
    paths.push_back(hub_snapshot(hub_cache_dir() / folder));
  }
  paths.push_back(own_models_dir() / size);
  return paths;
}

std::filesystem::path locate_model(const std::string& size_or_path) {
  std::error_code ec;
  // A bare name such as "base" also enters here when the working directory has a folder of that
  // name; if that folder holds no model, the search by size still runs.
  if (looks_like_path(size_or_path) || std::filesystem::is_directory(size_or_path, ec)) {
    std::filesystem::path p = size_or_path;
    if (size_or_path.starts_with("~/")) p = user_home() / size_or_path.substr(2);
    if (std::filesystem::is_directory(p, ec) && is_model_dir(p)) return p;
    // Path-like text stops here, so it never reaches the size check in model_search_paths, which
    // would reject it with a different exception type.
    if (looks_like_path(size_or_path))
      throw std::runtime_error("Pasta de modelo não encontrada ou sem model.bin nem model.safetensors: " + p.string());
  }
  const auto paths = model_search_paths(size_or_path);
  for (const auto& p : paths)
    if (is_model_dir(p)) return p;
  std::string where;
  for (const auto& p : paths) where += "\n  " + p.string();
  std::string message = "Modelo \"" + size_or_path + "\" não encontrado. Procurado em:" + where;
  if (!hub_repository(size_or_path))
    message += "\n(nome de tamanho desconhecido; conhecidos: tiny, base, small, medium, large-v3, turbo, ...)";
  throw std::runtime_error(message);
}

}  // namespace asr
