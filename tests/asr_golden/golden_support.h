#pragma once
// Helpers of the golden tests: model folders, reference files, word error rate.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace golden {

// $VP_MODELS_DIR/<name> or ~/.vocalune-pro/models/<name>; nullopt when absent.
std::optional<std::filesystem::path> model_folder(const std::string& name);

// tests/asr_golden/data/golden_<model>_<compute>.json
nlohmann::json reference(const std::string& model, const std::string& compute);

// Where a sample of the reference file lives (shared recordings or this test's data).
std::filesystem::path sample_path(const std::string& name);

// Lower-case words without punctuation.
std::vector<std::string> words(const std::string& text);

// Word-level edit distance / reference word count (0 when both are empty).
double word_error_rate(const std::string& reference, const std::string& hypothesis);

}  // namespace golden
