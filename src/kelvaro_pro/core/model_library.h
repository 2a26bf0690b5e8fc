#pragma once
// The models the program can use, as the window and the command line see them: which sizes the
// settings offer, whether a model name is on disk (and how big it is) or how big its download is,
// downloading and removing it. A thin service over the speech runtime's model store, which owns
// the names, repositories and forms.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asr/store/download_progress.h"
#include "kelvaro_pro/core/transcription_choices.h"

namespace kelvaro_pro::core {

// How a model download goes (told several times a second); see asr/store/download_progress.h.
using ModelDownloadProgress = asr::DownloadProgress;
using ModelDownloadCallback = asr::DownloadProgressCallback;

struct ModelDiskState {
  bool installed = false;            // on disk, ready to load
  std::filesystem::path location;    // where, when installed
  std::uint64_t bytes_on_disk = 0;   // when installed
  std::uint64_t download_bytes = 0;  // approximate download size; 0 when unknown
};

class ModelLibrary {
 public:
  ModelLibrary() = delete;

  // The engine of a settings value; nullopt for any other text.
  static std::optional<Engine> engine_named(const std::string& name);
  // The size names the settings list offers, smallest first.
  static std::vector<std::string> offered_sizes();
  // A size or a hub repository id ("org/name[@revision]") of the engine: a name that can be
  // downloaded (a path or an unknown name cannot).
  static bool can_download(Engine engine, const std::string& name);
  static ModelDiskState disk_state(Engine engine, const std::string& name);
  // Downloads (or completes) the model; returns where it is. Throws the store's download error
  // (a readable message) or what `progress` threw.
  static std::filesystem::path download(Engine engine, const std::string& name, const ModelDownloadCallback& progress);
};

}  // namespace kelvaro_pro::core
