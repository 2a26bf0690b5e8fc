#pragma once
// What makes a folder a model of each form, and which of a hub repository's files each form
// needs: only those a Whisper of that form uses (a repository's extra weights, such as
// pytorch_model.bin, flax_model.msgpack or tf_model.h5 beside safetensors, are left on the hub).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asr/store/model_names.h"

namespace asr {

// The form of the complete model in `dir`: model.bin (CTranslate2); config.json with
// model.safetensors, or with model.safetensors.index.json and every shard it names
// (transformers). nullopt when the folder holds neither completely.
std::optional<ModelForm> complete_model_form(const std::filesystem::path& dir);

struct RepositoryFiles {
  ModelForm form = ModelForm::kCTranslate2;
  // In the order they are made visible: the file that completes the folder comes last.
  std::vector<std::string> files;
};

// The files to fetch from a repository holding `names` (its top-level files): the CTranslate2
// form when model.bin is there, else the transformers form with safetensors weights; nullopt
// when it holds neither.
std::optional<RepositoryFiles> files_to_fetch(const std::vector<std::string>& names);

// The shard file names of a model.safetensors.index.json (its weight_map's values, each once);
// nullopt when the index is unreadable or names a file outside its folder.
std::optional<std::vector<std::string>> safetensors_shards(const std::filesystem::path& index);

}  // namespace asr
