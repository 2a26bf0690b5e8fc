#include "asr/store/cache_locations.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace asr {

namespace {

std::filesystem::path hf_home() {
  if (auto v = environment_text("HF_HOME"); !v.empty()) return v;
  if (auto v = environment_text("XDG_CACHE_HOME"); !v.empty()) return std::filesystem::path(v) / "huggingface";
  return user_home() / ".cache" / "huggingface";
}

bool is_true(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return value == "1" || value == "ON" || value == "YES" || value == "TRUE";
}

std::string strip(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

std::string environment_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::filesystem::path user_home() {
  const std::string h = environment_text("HOME");
  return h.empty() ? std::filesystem::path(".") : std::filesystem::path(h);
}

std::filesystem::path hub_cache_dir() {
  if (auto v = environment_text("HF_HUB_CACHE"); !v.empty()) return v;
  if (auto v = environment_text("HF_HOME"); !v.empty()) return std::filesystem::path(v) / "hub";
  if (auto v = environment_text("XDG_CACHE_HOME"); !v.empty()) return std::filesystem::path(v) / "huggingface" / "hub";
  return user_home() / ".cache" / "huggingface" / "hub";
}

std::filesystem::path own_models_dir() {
  if (auto v = environment_text("VP_MODELS_DIR"); !v.empty()) return v;
  return user_home() / ".vocalune-pro" / "models";
}

std::filesystem::path openai_cache_dir() {
  if (auto v = environment_text("XDG_CACHE_HOME"); !v.empty()) return std::filesystem::path(v) / "whisper";
  return user_home() / ".cache" / "whisper";
}

std::string hub_repo_folder(const std::string& repository) {
  std::string folder = "models--" + repository;
  for (auto pos = folder.find('/'); pos != std::string::npos; pos = folder.find('/')) folder.replace(pos, 1, "--");
  return folder;
}

std::string hub_endpoint_text() {
  std::string endpoint = environment_text("HF_ENDPOINT");
  if (endpoint.empty()) endpoint = "https://huggingface.co";
  while (endpoint.ends_with('/')) endpoint.pop_back();
  return endpoint;
}

std::string hub_token() {
  if (auto v = strip(environment_text("HF_TOKEN")); !v.empty()) return v;
  if (auto v = strip(environment_text("HUGGING_FACE_HUB_TOKEN")); !v.empty()) return v;
  std::filesystem::path file = environment_text("HF_TOKEN_PATH");
  if (file.empty()) file = hf_home() / "token";
  std::ifstream in(file);
  std::string token;
  if (in) std::getline(in, token);
  return strip(token);
}

bool hub_offline() {
  return is_true(environment_text("HF_HUB_OFFLINE")) || is_true(environment_text("TRANSFORMERS_OFFLINE"));
}

std::filesystem::path openai_download_dir() { return openai_cache_dir(); }

std::string openai_download_url(const std::string& table_url, const std::string& sha256, const std::string& file_name) {
  std::string base = environment_text("VP_OPENAI_MODELS_URL");
  if (base.empty()) return table_url;
  while (base.ends_with('/')) base.pop_back();
  return base + "/" + sha256 + "/" + file_name;
}

}  // namespace asr
