#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace asr_test {

std::optional<std::filesystem::path> installed_model(const std::string& name) {
  std::vector<std::filesystem::path> roots;
  if (const char* dir = std::getenv("VP_MODELS_DIR"); dir && *dir) roots.emplace_back(dir);
  if (const char* home = std::getenv("HOME"); home && *home)
    roots.push_back(std::filesystem::path(home) / ".vocalune-pro" / "models");
  for (const auto& root : roots) {
    const auto dir = root / name;
    if (std::filesystem::exists(dir / "model.bin")) return dir;
  }
  return std::nullopt;
}

std::filesystem::path shared_media(const std::string& file) {
  return std::filesystem::path(VP_SHARED_DIR) / "media" / file;
}

std::filesystem::path fixture(const std::string& file) { return std::filesystem::path(VP_TEST_DATA_DIR) / file; }

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("asr_model_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool have_program(const std::string& name) { return run("command -v " + name + " >/dev/null 2>&1"); }

std::vector<float> read_floats(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace asr_test
