#pragma once
// Test checkpoints (.pt) made at test time from the installed CTranslate2 folders by
// tools/make_checkpoint.py (plain Python, no torch), into the build tree.

#include <filesystem>
#include <optional>
#include <string>

namespace asr_test {

// <build>/tests/asr_openai/checkpoints/<name>.pt converted from the installed folder `name`
// ("tiny.en", "base"), made once; nullopt when the folder is not installed. `dtype`: "float16"
// (as OpenAI ships them) or "float32".
std::optional<std::filesystem::path> converted_checkpoint(const std::string& name,
                                                          const std::string& dtype = "float16");

// The directory of hostile and broken checkpoints (made once).
std::filesystem::path hostile_checkpoints();

}  // namespace asr_test

#define ASR_REQUIRE_CHECKPOINT(var, name)                                                           \
  const auto var##_opt = asr_test::converted_checkpoint(name);                                      \
  if (!var##_opt) GTEST_SKIP() << "model " << (name) << " not installed (scripts/fetch-models.sh)"; \
  const std::filesystem::path var = *var##_opt
