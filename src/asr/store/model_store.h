#pragma once
// Every model obtainable by name, for either engine, and where names lead. The store owns the
// names (model_names.h), the repositories and forms behind them and the order they are searched
// in; the runtime is given the folder or file it finds.
//
// faster-whisper engine: a size name is looked for in the Hugging Face cache under its
// faster-whisper repository, then in the program's own folder (<own>/<size>/, either form), then
// in the cache under its transformers repository (`openai/whisper-<size>`); it is downloaded from the
// faster-whisper repository, or from the transformers one when the hub refuses the first (401,
// 403, 404) or it holds no model. A hub repository id ("org/name", "org/name@revision") is looked
// for and downloaded in the hub cache, in the form its files make. A path to a folder holding a
// model of either form is taken as it is.
// openai-whisper engine: a size name is the OpenAI checkpoint in openai-whisper's cache, then in
// the program's folder (<own>/<file>.pt); a path to a file is taken as it is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asr/store/download_progress.h"
#include "asr/store/model_names.h"

namespace asr {

enum class ModelEngine { kFasterWhisper, kOpenAiWhisper };

struct ModelStatus {
  std::string size;                  // the name asked about
  bool installed = false;            // on disk, ready to load
  std::filesystem::path location;    // where, when installed
  std::uint64_t bytes_on_disk = 0;   // when installed
  std::uint64_t download_bytes = 0;  // approximate download size; 0 when unknown
};

class ModelStore {
 public:
  ModelStore() = delete;

  // "faster-whisper" / "openai-whisper"; nullopt for anything else.
  static std::optional<ModelEngine> engine_from_name(std::string_view name);
  static std::string_view engine_name(ModelEngine engine);

  // Every size name the engine can download, in its reference runtime's order.
  static std::vector<std::string> sizes(ModelEngine engine);
  static bool is_known_size(ModelEngine engine, const std::string& size);
  // A hub repository id the engine can download ("org/name[@revision]"; faster-whisper only),
  // and not a folder that exists under that relative path.
  static std::optional<RepositoryId> repository_id(ModelEngine engine, const std::string& name);
  // A size or a repository id: a name the store can download.
  static bool is_downloadable(ModelEngine engine, const std::string& name);

  // The model's folder (faster-whisper) or checkpoint (openai-whisper) when it is on disk.
  static std::optional<std::filesystem::path> find(ModelEngine engine, const std::string& name);
  // Every place a name is looked for, in search order (existing or not); empty for a name that
  // is neither a size nor a repository id.
  static std::vector<std::filesystem::path> search_paths(ModelEngine engine, const std::string& name);
  // The folder or file a name or path leads to, without downloading. Throws
  // std::invalid_argument for an empty name, std::runtime_error naming the model and every place
  // looked in (or the path) when nothing is there.
  static std::filesystem::path locate(ModelEngine engine, const std::string& name_or_path);
  static ModelStatus status(ModelEngine engine, const std::string& name);

  // True when the environment forbids the network (HF_HUB_OFFLINE).
  static bool offline();

  // The model on disk, downloaded first when it is a missing size or repository id (never when
  // offline: then the offline message); anything else as locate() finds it.
  static std::filesystem::path obtain(ModelEngine engine, const std::string& name, const DownloadOptions& options);

  // Downloads (or completes) a size or repository id even when an older copy exists; returns
  // where it is. Throws ModelDownloadError or what the progress callback threw.
  static std::filesystem::path download(ModelEngine engine, const std::string& name, const DownloadOptions& options);

  // Deletes the downloaded copies (for a faster-whisper size: both repositories and the
  // program's own folder of that name); returns what was removed.
  static std::vector<std::filesystem::path> remove(ModelEngine engine, const std::string& name);
};

}  // namespace asr
