/*
 * Routes model requests to one of two stores by engine and adds the program's local model folders
 * as a second place to look. A lookup tries the engine's cache first and then those folders;
 * obtain builds on it and downloads only when nothing was found, while download goes straight to
 * the engine's store. Found locations are not remembered between calls, so an answer reflects the
 * disk at that moment.
 */
#include "asr/store/model_store.h"

#include <algorithm>

#include "asr/models/model_locator.h"
#include "asr/models/openai_model_table.h"
#include "asr/store/cache_locations.h"
#include "asr/store/hub_model_store.h"
#include "asr/store/model_catalog.h"
#include "asr/store/openai_model_store.h"

namespace asr {

namespace {

namespace fs = std::filesystem;

// faster-whisper's own order of its size table.
const std::vector<std::string>& hub_sizes() {
  static const std::vector<std::string> sizes = {"tiny.en",
                                                 "tiny",
                                                 "base.en",
                                                 "base",
                                                 "small.en",
                                                 "small",
                                                 "medium.en",
                                                 "medium",
                                                 "large-v1",
                                                 "large-v2",
                                                 "large-v3",
                                                 "large",
                                                 "distil-large-v2",
                                                 "distil-medium.en",
                                                 "distil-small.en",
                                                 "distil-large-v3",
                                                 "distil-large-v3.5",
                                                 "large-v3-turbo",
                                                 "turbo"};
  return sizes;
}

// Sizes end up in folder paths, including one that remove deletes, so separators, ".." and a
// leading "~" are refused: "large-v3" passes, "org/name" and "../x" do not. This checks the form
// alone; is_known_size checks membership.
bool is_size_name(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
         s.find("..") == std::string::npos && !s.starts_with("~");
}

// The program's own folder for `size` (VP_MODELS_DIR, else ~/.vocalune-pro/models).
fs::path own_folder(const std::string& size) { return model_search_paths(size).back(); }

// A checkpoint is one file and gives its own size; a model folder gives the sum of the files
// directly in it, without entering subfolders. A folder that cannot be opened counts as 0.
std::uint64_t bytes_under(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
  std::uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(p, ec))
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);  // follows the snapshot links
  return total;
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
  if (engine == ModelEngine::kFasterWhisper) return hub_sizes();
  std::vector<std::string> out;
  for (const auto& e : openai_checkpoints()) out.emplace_back(e.size);
  return out;
}

bool ModelStore::is_known_size(ModelEngine engine, const std::string& size) {
  const auto all = sizes(engine);
  return std::find(all.begin(), all.end(), size) != all.end();
}

std::optional<fs::path> ModelStore::find(ModelEngine engine, const std::string& size) {
  if (!is_size_name(size)) return std::nullopt;
  std::error_code ec;
  if (engine == ModelEngine::kFasterWhisper) {
    if (auto p = HubModelStore::find_in_cache(size)) return p;
    // The order of the search paths decides which copy wins; a folder without model.bin is passed
    // over and the next one tried.
    for (const auto& p : model_search_paths(size))
      if (fs::is_regular_file(p / "model.bin", ec)) return p;
    return std::nullopt;
  }
  if (auto p = OpenAiModelStore::find_in_cache(size)) return p;
  if (const auto entry = openai_checkpoint(size)) {
    // The checkpoint lies beside the size's folder, not inside it, hence the parent. Its file name
    // comes from the table, so aliases that share a checkpoint find the same file.
    const fs::path own = own_folder(size).parent_path() / std::string(entry->file_name);
    if (fs::is_regular_file(own, ec)) return own;
  }
  return std::nullopt;
}

ModelStatus ModelStore::status(ModelEngine engine, const std::string& size) {
  ModelStatus s;
  s.size = size;
  // Filled in from the catalog whether or not the model is on disk, so it can differ from
  // bytes_on_disk.
  s.download_bytes = engine == ModelEngine::kFasterWhisper ? approximate_hub_download_size(size)
                                                           : approximate_openai_download_size(size);
  if (const auto where = find(engine, size)) {
    s.installed = true;
    s.location = *where;
    s.bytes_on_disk = bytes_under(*where);
  }
  return s;
}

bool ModelStore::offline() { return hub_offline(); }

std::string ModelStore::obtain(ModelEngine engine, const std::string& size, const DownloadOptions& options) {
  // Has to come before the lookup and the download: "/data/my-model" is not a known size and goes
  // back as given.
  if (!is_known_size(engine, size)) return size;
  // A copy on disk wins even when a newer revision exists; callers that want the latest call
  // download themselves.
  if (const auto where = find(engine, size)) return where->string();
  return download(engine, size, options).string();
}

fs::path ModelStore::download(ModelEngine engine, const std::string& size, const DownloadOptions& options) {
  if (engine == ModelEngine::kFasterWhisper) return HubModelStore::download(size, options);
  return OpenAiModelStore::download(size, options);
}

std::vector<fs::path> ModelStore::remove(ModelEngine engine, const std::string& size) {
  // Keeps a path-like name from reaching remove_all below; nothing is deleted and the list comes
  // back empty.
  if (!is_size_name(size)) return {};
  // For this engine the cache copy alone goes. A checkpoint in the program's own folder stays, and
  // find still returns it.
  if (engine == ModelEngine::kOpenAiWhisper) return OpenAiModelStore::remove(size);
  auto removed = HubModelStore::remove(size);
  std::error_code ec;
  // The own folder is deleted only when hub_repository has a result for the name; a folder under
  // any other name is left alone.
  if (hub_repository(size)) {
    const fs::path own = own_folder(size);
    if (fs::exists(own, ec)) {
      fs::remove_all(own, ec);
      // The hub copy has been dealt with by now, so a failure here can leave that one already
      // deleted.
      if (ec) throw std::runtime_error("Não foi possível apagar " + own.string() + ": " + ec.message());
      removed.push_back(own);
    }
  }
  return removed;
}

}  // namespace asr
