#include "asr/models/openai_checkpoint_locator.h"

#include <cstdlib>
#include <stdexcept>

#include "asr/models/model_locator.h"
#include "asr/models/openai_model_table.h"

namespace asr {

namespace {

bool looks_like_path(const std::string& s) {
  return s.find('/') != std::string::npos || s.find('\\') != std::string::npos || s.ends_with(".pt") ||
         s.starts_with("~") || s == "." || s == "..";
}

}  // namespace

std::filesystem::path openai_cache_dir() {
  if (auto v = environment_text("XDG_CACHE_HOME"); !v.empty()) return std::filesystem::path(v) / "whisper";
  return user_home() / ".cache" / "whisper";
}

std::vector<std::filesystem::path> openai_checkpoint_search_paths(const std::string& size) {
  const auto entry = openai_checkpoint(size);
  if (!entry) return {};
  const std::string file(entry->file_name);
  return {openai_cache_dir() / file, own_models_dir() / file};
}

std::filesystem::path locate_openai_checkpoint(const std::string& size_or_path) {
  std::error_code ec;
  if (looks_like_path(size_or_path)) {
    std::filesystem::path p = size_or_path;
    if (size_or_path.starts_with("~/")) p = user_home() / size_or_path.substr(2);
    if (std::filesystem::is_regular_file(p, ec)) return p;
    throw std::runtime_error("Checkpoint do OpenAI Whisper não encontrado: " + p.string());
  }
  const auto paths = openai_checkpoint_search_paths(size_or_path);
  if (paths.empty()) {
    std::string known;
    for (const auto& e : openai_checkpoints()) known += (known.empty() ? "" : ", ") + std::string(e.size);
    throw std::runtime_error("Modelo \"" + size_or_path + "\" desconhecido para o OpenAI Whisper (tamanhos: " + known +
                             ")");
  }
  for (const auto& p : paths)
    if (std::filesystem::is_regular_file(p, ec)) return p;
  std::string where;
  for (const auto& p : paths) where += "\n  " + p.string();
  throw std::runtime_error("Modelo \"" + size_or_path + "\" do OpenAI Whisper não encontrado. Procurado em:" + where);
}

}  // namespace asr
