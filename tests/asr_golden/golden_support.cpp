/*
 * Locates the golden tests' models, reference files and samples on disk, and scores one transcript
 * against another. Scoring splits both texts into normalized words, then counts the edits between
 * the two lists. No state is kept between calls.
 */
#include "golden_support.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace golden {

std::optional<std::filesystem::path> model_folder(const std::string& name) {
  std::filesystem::path root;
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env)
    root = env;
  else
    root = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".vocalune-pro" / "models";
  const auto dir = root / name;
  if (!std::filesystem::exists(dir / "model.bin")) return std::nullopt;
  return dir;
}

nlohmann::json reference(const std::string& model, const std::string& compute) {
  const auto path = std::filesystem::path(VP_TEST_DATA_DIR) / ("golden_" + model + "_" + compute + ".json");
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

std::filesystem::path sample_path(const std::string& name) {
  const auto local = std::filesystem::path(VP_TEST_DATA_DIR) / name;
  if (std::filesystem::exists(local)) return local;
  return std::filesystem::path(VP_SHARED_DIR) / "media" / name;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, so UTF-8 letters stay whole, but "É" and "é" differ and
    // non-ASCII punctuation sticks to its word.
    if (c >= 0x80 || std::isalnum(c) || c == '\'') {
      cur.push_back(static_cast<char>(c < 0x80 ? std::tolower(c) : c));
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

double word_error_rate(const std::string& reference, const std::string& hypothesis) {
  const auto r = words(reference), h = words(hypothesis);
  // Avoids dividing by zero: any invented words count as 1.0.
  if (r.empty()) return h.empty() ? 0.0 : 1.0;
  std::vector<size_t> prev(h.size() + 1), cur(h.size() + 1);
  // Row zero: reaching j hypothesis words from no reference words takes j insertions.
  for (size_t j = 0; j <= h.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= r.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= h.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  // After the last swap the finished row is in prev. "a b c" against "a x c d" needs 2 edits,
  // giving 2/3; many insertions can exceed 1.
  return static_cast<double>(prev[h.size()]) / static_cast<double>(r.size());
}

}  // namespace golden
