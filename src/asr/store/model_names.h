#pragma once
// Every model name a user can give, in one table: the size names ("small", "large-v3-turbo",
// "turbo", ...), the Hugging Face repositories each is published in (the faster-whisper
// conversion first, the OpenAI transformers checkpoint second) and roughly how big each download
// is; and the hub repository ids ("org/name", "org/name@revision") that name any other model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asr {

// The forms a Whisper model comes in.
enum class ModelForm {
  kCTranslate2,       // a faster-whisper folder: model.bin, config.json, tokenizer.json...
  kTransformers,      // a transformers folder: *.safetensors, config.json, generation_config.json...
  kOpenAiCheckpoint,  // an OpenAI .pt file
};

// "CTranslate2", "transformers", "OpenAI".
std::string_view model_form_name(ModelForm form);

struct ModelSizeName {
  std::string_view name;               // as the user types it
  std::string_view ctranslate2_repo;   // faster-whisper's repository for it
  std::string_view transformers_repo;  // the transformers checkpoint; empty when there is none
  std::uint64_t ctranslate2_bytes;     // approximate download of each form
  std::uint64_t transformers_bytes;
  std::uint64_t checkpoint_bytes;  // the OpenAI .pt file; 0 when openai-whisper has no such size
  bool offered = false;            // one of the sizes the settings list offers
};

// Every size name, in faster-whisper's order.
const std::vector<ModelSizeName>& model_size_names();
// The entry of `name`; nullopt for anything else.
std::optional<ModelSizeName> model_size_name(std::string_view name);
// The sizes a settings list offers, smallest first.
std::vector<std::string> offered_model_sizes();

// A hub repository and the revision asked for.
struct RepositoryId {
  std::string repository;         // "org/name"
  std::string revision = "main";  // a branch, a tag or a commit

  // "org/name" or "org/name@revision", each part letters, digits, '.', '_' and '-' (not "." or
  // ".." and not starting with '.' or '-'); nullopt for anything else, paths included.
  static std::optional<RepositoryId> parse(std::string_view text);
  // As parse() reads it ("@main" left out).
  std::string text() const;
  bool operator==(const RepositoryId&) const = default;
};

}  // namespace asr
