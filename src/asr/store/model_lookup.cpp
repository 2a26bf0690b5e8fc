// Where a model name leads on disk (ModelStore's lookups): the search order of each engine and the
// message that names every place looked in.

#include <fstream>
#include <stdexcept>

#include "asr/store/openai_model_table.h"
#include "asr/store/cache_locations.h"
#include "asr/store/hub_model_store.h"
#include "asr/store/model_folder.h"
#include "asr/store/model_store.h"
#include "asr/store/openai_model_store.h"

namespace asr {

namespace {

namespace fs = std::filesystem;

// The error_code overload makes a failed check count as "no folder" instead of throwing.
bool is_directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Text that can only be a path: absolute, relative to here or home, with a backslash, or (for
// checkpoints) ending in .pt.
bool looks_like_path(ModelEngine engine, const std::string& s) {
  // A slash alone means a path only for kOpenAiWhisper: "models/base" may be a repository id for
  // kFasterWhisper, so callers settle that case with is_directory().
  return s.starts_with('/') || s.starts_with("./") || s.starts_with("../") || s.starts_with('~') ||
         s.find('\\') != std::string::npos || s == "." || s == ".." ||
         (engine == ModelEngine::kOpenAiWhisper && (s.ends_with(".pt") || s.find('/') != std::string::npos));
}

// A plain name the program's own folder may hold: no separators, nothing that climbs out.
bool is_plain_name(const std::string& s) {
  // Accepted names are appended to a folder with operator/, where an absolute right-hand side
  // would replace the folder. ".." is refused anywhere, so "a..b" fails too.
  return !s.empty() && s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
         s.find("..") == std::string::npos && s.find('\0') == std::string::npos && !s.starts_with('~');
}

// substr(2) drops the slash as well: with it left in, the rest would be absolute and operator/
// would discard user_home().
fs::path expand_home(const std::string& s) { return s.starts_with("~/") ? user_home() / s.substr(2) : fs::path(s); }

// The snapshot a revision names in the cache, for messages: refs/<revision>, else the only
// snapshot, else snapshots/<revision>.
fs::path snapshot_named(const RepositoryId& id) {
  const fs::path repo_dir = hub_cache_dir() / hub_repo_folder(id.repository);
  // A snapshot found in the cache answers at once; the lines below only build a path to show and
  // don't check that it exists.
  if (auto found = HubModelStore::find_in_cache(id)) return *found;
  std::ifstream ref(repo_dir / "refs" / id.revision);
  std::string hash;
  // The hash comes from a file, so it must pass as a single folder name before it joins the path.
  if (ref && std::getline(ref, hash) && is_plain_name(hash)) return repo_dir / "snapshots" / hash;
  return repo_dir / "snapshots" / id.revision;
}

// The hub repositories a faster-whisper name is looked for in, in order.
std::vector<RepositoryId> hub_candidates(const std::string& name) {
  // Order matters to the callers: the first id is tried before the program's own folder, the
  // others after it. "small" gives Systran/faster-whisper-small, then openai/whisper-small; a
  // repository id gives itself alone.
  if (const auto entry = model_size_name(name)) {
    std::vector<RepositoryId> ids{{std::string(entry->ctranslate2_repo)}};
    if (!entry->transformers_repo.empty()) ids.push_back({std::string(entry->transformers_repo)});
    return ids;
  }
  if (const auto id = ModelStore::repository_id(ModelEngine::kFasterWhisper, name)) return {*id};
  return {};
}

std::string sizes_hint(ModelEngine engine, const std::string& name) {
  if (ModelStore::is_known_size(engine, name)) return {};
  if (engine == ModelEngine::kOpenAiWhisper) return {};
  return "\n(nome de tamanho desconhecido; conhecidos: tiny, base, small, medium, large-v3, large-v3-turbo, "
         "turbo, ...; ou um repositório do Hugging Face, como openai/whisper-small, ou a pasta de um modelo)";
}

}  // namespace

std::optional<RepositoryId> ModelStore::repository_id(ModelEngine engine, const std::string& name) {
  // An existing folder wins over the repository reading, so "org/name" present under the current
  // directory is not treated as a hub id.
  if (engine != ModelEngine::kFasterWhisper || is_directory(name)) return std::nullopt;
  return RepositoryId::parse(name);
}

std::vector<fs::path> ModelStore::search_paths(ModelEngine engine, const std::string& name) {
  std::vector<fs::path> paths;
  if (engine == ModelEngine::kOpenAiWhisper) {
    const auto entry = openai_checkpoint(name);
    if (!entry) return {};
    const std::string file(entry->file_name);
    return {openai_cache_dir() / file, own_models_dir() / file};
  }
  // The faster-whisper repository, the program's own folder, then the transformers repository.
  const auto ids = hub_candidates(name);
  if (!ids.empty()) paths.push_back(snapshot_named(ids.front()));
  // A plain name unknown to the size table, such as "foo", still gets this one path, while
  // "org/name" has a slash and gets only its snapshot.
  if (is_plain_name(name)) paths.push_back(own_models_dir() / name);
  for (std::size_t i = 1; i < ids.size(); ++i) paths.push_back(snapshot_named(ids[i]));
  return paths;
}

std::optional<fs::path> ModelStore::find(ModelEngine engine, const std::string& name) {
  std::error_code ec;
  if (engine == ModelEngine::kOpenAiWhisper) {
    if (!is_plain_name(name)) return std::nullopt;
    if (auto p = OpenAiModelStore::find_in_cache(name)) return p;
    if (const auto entry = openai_checkpoint(name)) {
      const fs::path own = own_models_dir() / std::string(entry->file_name);
      if (fs::is_regular_file(own, ec)) return own;
    }
    return std::nullopt;
  }
  // In the order of search_paths().
  const auto ids = hub_candidates(name);
  if (!ids.empty())
    if (auto p = HubModelStore::find_in_cache(ids.front())) return p;
  // A folder without a complete model is passed over, and the search goes on to the transformers
  // repository.
  if (is_plain_name(name) && complete_model_form(own_models_dir() / name)) return own_models_dir() / name;
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (auto p = HubModelStore::find_in_cache(ids[i])) return p;
  return std::nullopt;
}

fs::path ModelStore::locate(ModelEngine engine, const std::string& name_or_path) {
  const std::string& s = name_or_path;
  // An embedded NUL would cut the path short once it reaches the system as a C string.
  if (s.empty() || s.find('\0') != std::string::npos)
    throw std::invalid_argument("Nome de modelo inválido: \"" + s + "\"");
  std::error_code ec;
  if (engine == ModelEngine::kOpenAiWhisper) {
    // Text that looks like a path never falls back to a search by name: the file is there or this
    // throws.
    if (looks_like_path(engine, s)) {
      const fs::path p = expand_home(s);
      if (fs::is_regular_file(p, ec)) return p;
      throw std::runtime_error("Checkpoint do OpenAI Whisper não encontrado: " + p.string());
    }
    if (!openai_checkpoint(s)) {
      throw std::runtime_error("Modelo \"" + s + "\" desconhecido para o OpenAI Whisper (tamanhos: " + [] {
        std::string known;
        for (const auto& e : openai_checkpoints()) known += (known.empty() ? "" : ", ") + std::string(e.size);
        return known;
      }() + ")");
    }
  } else if (looks_like_path(engine, s) || is_directory(s)) {
    // An existing folder also comes before a size name: with a folder "small" in the current
    // directory, "small" leads there or throws, and find() is not reached.
    const fs::path p = expand_home(s);
    if (complete_model_form(p)) return p;
    throw std::runtime_error(
        "Pasta de modelo não encontrada ou sem modelo (model.bin, ou config.json com "
        "model.safetensors): " +
        p.string());
  }
  if (auto found = find(engine, s)) return *found;
  const auto paths = search_paths(engine, s);
  // No paths means the text is no size, no repository id and no plain name, for example "a/b/c"
  // when no such folder exists.
  if (paths.empty()) throw std::invalid_argument("Nome de modelo inválido: \"" + s + "\"");
  std::string where;
  for (const auto& p : paths) where += "\n  " + p.string();
  // Both variants begin with the quote that closes the model name in the message.
  const char* what = engine == ModelEngine::kOpenAiWhisper ? "\" do OpenAI Whisper" : "\"";
  throw std::runtime_error("Modelo \"" + s + what + " não encontrado. Procurado em:" + where + sizes_hint(engine, s));
}

}  // namespace asr
