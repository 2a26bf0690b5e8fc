/*
 * Carries out the store's operations on a model name: listing sizes, reporting status, obtaining,
 * downloading and removing. Each call branches on the engine: OpenAI work goes to
 * OpenAiModelStore, faster-whisper work to HubModelStore with the repositories that the size table
 * or the repository id supplies. Obtaining tries the disk first and downloads only what is
 * missing, while names that can't be downloaded are resolved as paths or local folders. No state
 * is kept here; what is installed is read from disk at each call.
 */
#include "asr/store/model_store.h"

#include <algorithm>

#include "asr/store/openai_model_table.h"
#include "asr/store/cache_locations.h"
#include "asr/store/download_error.h"
#include "asr/store/download_messages.h"
#include "asr/store/hub_model_store.h"
#include "asr/store/openai_model_store.h"

namespace asr {

namespace {

namespace fs = std::filesystem;
namespace msg = download_messages;

// A checkpoint counts as its own size, a folder as the sum of the files directly in it; subfolders
// are not entered.
std::uint64_t bytes_under(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
  std::uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(p, ec))
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);  // follows the snapshot links
  return total;
}

std::string known_sizes_text(ModelEngine engine) {
  std::string out;
  for (const auto& s : ModelStore::sizes(engine)) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The hub refused the repository or it holds no model: the size's other repository may do.
bool is_refusal(DownloadFailure kind) {
  return kind == DownloadFailure::kNotFound || kind == DownloadFailure::kNeedsToken ||
         kind == DownloadFailure::kForbidden;
}

fs::path download_size_from_hub(const ModelSizeName& entry, const DownloadOptions& options) {
  const std::string size(entry.name);
  // Offline, any copy that find() accepts will do, the transformers form included; the network is
  // not tried.
  if (hub_offline()) {
    if (auto cached = ModelStore::find(ModelEngine::kFasterWhisper, size)) return *cached;
    throw msg::offline_mode(size);
  }
  std::optional<ModelDownloadError> first;
  try {
    return HubModelStore::download(size, RepositoryId{std::string(entry.ctranslate2_repo)}, options);
  } catch (const ModelDownloadError& e) {
    // A connection that fails midway gets the same fallback to a copy on disk. Without one,
    // kOffline is no refusal, so the error is rethrown below and the second repository is not
    // tried.
    if (e.kind() == DownloadFailure::kOffline)
      if (auto cached = ModelStore::find(ModelEngine::kFasterWhisper, size)) return *cached;
    if (entry.transformers_repo.empty() || !is_refusal(e.kind())) throw;
    // Kept for the joint message. The second attempt is reached only through this line, so `first`
    // is set whenever it is read.
    first = e;
  }
  const std::string second(entry.transformers_repo);
  try {
    return HubModelStore::download(size, RepositoryId{second}, options, second);
  } catch (const ModelDownloadError& e) {
    // Failures other than a refusal pass through unchanged, without the first repository's
    // message.
    if (!is_refusal(e.kind())) throw;
    // A second repository that does not exist leaves the first one's refusal to tell.
    const auto kind = e.kind() == DownloadFailure::kNotFound ? first->kind() : e.kind();
    throw ModelDownloadError(kind, "Nenhum dos dois repositórios do modelo \"" + size + "\" pôde ser baixado. " +
                                       first->what() + " " + e.what());
  }
}

}  // namespace

std::optional<ModelEngine> ModelStore::engine_from_name(std::string_view name) {
  if (name == "faster-whisper") return ModelEngine::kFasterWhisper;
  if (name == "openai-whisper") return ModelEngine::kOpenAiWhisper;
  return std::nullopt;
}

std::string_view ModelStore::engine_name(ModelEngine engine) {
  return engine == ModelEngine::kFasterWhisper ? "faster-whisper" : "openai-whisper";
}

std::vector<std::string> ModelStore::sizes(ModelEngine engine) {
  std::vector<std::string> out;
  if (engine == ModelEngine::kFasterWhisper) {
    for (const auto& e : model_size_names()) out.emplace_back(e.name);
    return out;
  }
  for (const auto& e : openai_checkpoints()) out.emplace_back(e.size);
  return out;
}

bool ModelStore::is_known_size(ModelEngine engine, const std::string& size) {
  const auto all = sizes(engine);
  return std::find(all.begin(), all.end(), size) != all.end();
}

bool ModelStore::is_downloadable(ModelEngine engine, const std::string& name) {
  return is_known_size(engine, name) || repository_id(engine, name).has_value();
}

ModelStatus ModelStore::status(ModelEngine engine, const std::string& name) {
  ModelStatus s;
  s.size = name;
  // The size table also serves OpenAI names. A repository id has no entry and leaves
  // download_bytes at 0.
  if (const auto entry = model_size_name(name))
    s.download_bytes = engine == ModelEngine::kFasterWhisper ? entry->ctranslate2_bytes : entry->checkpoint_bytes;
  if (const auto where = find(engine, name)) {
    s.installed = true;
    s.location = *where;
    s.bytes_on_disk = bytes_under(*where);
  }
  return s;
}

bool ModelStore::offline() { return hub_offline(); }

fs::path ModelStore::obtain(ModelEngine engine, const std::string& name, const DownloadOptions& options) {
  // Paths and plain folder names leave here. A size name goes on even if the current directory has
  // a folder of that name, unlike in locate().
  if (!is_downloadable(engine, name)) return locate(engine, name);
  if (auto where = find(engine, name)) return *where;
  return download(engine, name, options);
}

fs::path ModelStore::download(ModelEngine engine, const std::string& name, const DownloadOptions& options) {
  if (engine == ModelEngine::kOpenAiWhisper) return OpenAiModelStore::download(name, options);
  // For this engine sizes() is built from the same table, so a known size has an entry to
  // dereference.
  if (is_known_size(engine, name)) return download_size_from_hub(*model_size_name(name), options);
  if (const auto id = repository_id(engine, name)) return HubModelStore::download(name, *id, options);
  throw msg::unknown_size(name, known_sizes_text(engine));
}

std::vector<fs::path> ModelStore::remove(ModelEngine engine, const std::string& name) {
  if (engine == ModelEngine::kOpenAiWhisper) return OpenAiModelStore::remove(name);
  // The revision is not passed on: "org/name@v1" asks for the removal of "org/name".
  if (const auto id = repository_id(engine, name); id && !is_known_size(engine, name))
    return HubModelStore::remove(id->repository);
  const auto entry = model_size_name(name);
  if (!entry) return {};
  // Aliases share repositories, so removing "large" also removes what "large-v3" downloaded.
  auto removed = HubModelStore::remove(std::string(entry->ctranslate2_repo));
  if (!entry->transformers_repo.empty()) {
    auto more = HubModelStore::remove(std::string(entry->transformers_repo));
    removed.insert(removed.end(), more.begin(), more.end());
  }
  std::error_code ec;
  // The name matched a table entry by now, so remove_all() can only be pointed at a folder named
  // after a size.
  const fs::path own = own_models_dir() / name;
  if (fs::exists(own, ec)) {
    fs::remove_all(own, ec);
    if (ec) throw std::runtime_error("Não foi possível apagar " + own.string() + ": " + ec.message());
    removed.push_back(own);
  }
  return removed;
}

}  // namespace asr
