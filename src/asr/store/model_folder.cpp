/*
 * Decides from file names whether a model can be made from a set of files. complete_model_form
 * looks at a folder on disk, files_to_fetch at a repository's list before its files are
 * downloaded, and both try model.bin first, so a repository and its snapshot are judged alike. For
 * sharded weights the folder check also reads the index through safetensors_shards, which a list
 * of names alone does not allow.
 */
#include "asr/store/model_folder.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "asr/store/hub_answers.h"

namespace asr {

namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The index of a sharded checkpoint is small; anything bigger is not one.
constexpr std::uintmax_t kMaxIndexBytes = 16u << 20;

}  // namespace

std::optional<std::vector<std::string>> safetensors_shards(const fs::path& index) {
  std::error_code ec;
  const auto size = fs::file_size(index, ec);
  if (ec || size > kMaxIndexBytes) return std::nullopt;
  std::ifstream in(index, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    const auto json = nlohmann::json::parse(text.str());
    const auto& map = json.at("weight_map");
    // An empty map would give no shards to look for, and complete_model_form would then take the
    // folder as complete.
    if (!map.is_object() || map.empty()) return std::nullopt;
    std::set<std::string> seen;
    std::vector<std::string> shards;
    for (const auto& [tensor, file] : map.items()) {
      const auto name = file.get<std::string>();
      // The name is later joined to the model folder, so one bad entry refuses the whole index.
      if (!is_safe_path_component(name)) return std::nullopt;
      if (seen.insert(name).second) shards.push_back(name);
    }
    return shards;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<ModelForm> complete_model_form(const fs::path& dir) {
  // is_file follows links, so a snapshot link whose blob is gone counts as absent.
  if (is_file(dir / "model.bin")) return ModelForm::kCTranslate2;
  if (!is_file(dir / "config.json")) return std::nullopt;
  if (is_file(dir / "model.safetensors")) return ModelForm::kTransformers;
  const fs::path index = dir / "model.safetensors.index.json";
  if (!is_file(index)) return std::nullopt;
  const auto shards = safetensors_shards(index);
  if (!shards) return std::nullopt;
  for (const auto& shard : *shards)
    if (!is_file(dir / shard)) return std::nullopt;
  return ModelForm::kTransformers;
}

std::optional<RepositoryFiles> files_to_fetch(const std::vector<std::string>& names) {
  RepositoryFiles out;
  if (has(names, "model.bin")) {
    out.form = ModelForm::kCTranslate2;
    for (const auto& name : names)
      if (name == "config.json" || name == "preprocessor_config.json" || name == "tokenizer.json" ||
          name.starts_with("vocabulary."))
        out.files.push_back(name);
    // Added after the loop, wherever the repository lists it: its presence alone makes a folder
    // complete, so it has to appear last.
    out.files.push_back("model.bin");
    return out;
  }
  if (!has(names, "config.json")) return std::nullopt;
  // The whole name has to match, as "model-00001-of-00002.safetensors" does.
  static const std::regex shard(R"(model-[0-9]+-of-[0-9]+\.safetensors)");
  std::vector<std::string> shards;
  for (const auto& name : names)
    if (std::regex_match(name, shard)) shards.push_back(name);
  const bool single = has(names, "model.safetensors");
  const bool sharded = has(names, "model.safetensors.index.json") && !shards.empty();
  if (!single && !sharded) return std::nullopt;
  out.form = ModelForm::kTransformers;
  // The vocabulary: tokenizer.json, else the byte-pair files it is made from.
  const bool tokenizer = has(names, "tokenizer.json");
  for (const auto& name : names) {
    const bool wanted = name == "generation_config.json" || name == "preprocessor_config.json" ||
                        name == "tokenizer_config.json" || name == "special_tokens_map.json" ||
                        name == "normalizer.json" || name == "tokenizer.json" ||
                        (!tokenizer && (name == "vocab.json" || name == "merges.txt" || name == "added_tokens.json"));
    if (wanted) out.files.push_back(name);
  }
  out.files.push_back("config.json");
  // The single file wins when a repository offers both layouts, and the shards are then left out.
  if (single) {
    out.files.push_back("model.safetensors");
  } else {
    out.files.insert(out.files.end(), shards.begin(), shards.end());
    // complete_model_form needs the index before it looks at shards, so with the index last a
    // half-linked folder is not taken for a model.
    out.files.push_back("model.safetensors.index.json");
  }
  return out;
}

}  // namespace asr
