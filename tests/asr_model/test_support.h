#pragma once
// Shared helpers of the speech-network tests: where models, media and fixtures live, temp dirs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace asr_test {

// The installed model folder for a size name ("tiny.en", "base"), or nullopt.
std::optional<std::filesystem::path> installed_model(const std::string& name);

std::filesystem::path shared_media(const std::string& file);
std::filesystem::path fixture(const std::string& file);

// A fresh directory removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);
bool have_program(const std::string& name);

std::vector<float> read_floats(const std::filesystem::path& file);
std::string read_text(const std::filesystem::path& file);

}  // namespace asr_test

// Skips the current test when the model is not installed.
#define ASR_REQUIRE_MODEL(var, name)                                                                \
  const auto var##_opt = asr_test::installed_model(name);                                           \
  if (!var##_opt) GTEST_SKIP() << "model " << (name) << " not installed (scripts/fetch-models.sh)"; \
  const std::filesystem::path var = *var##_opt
