#pragma once
// Golden numbers of the reference runtime for one model / compute type (see tools/).

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace asr_test {

struct LogitsStep {
  std::vector<int> top_ids;
  std::vector<double> top_logits;
  double logsumexp = 0;
  std::vector<double> fixed_logits;
};

struct WhisperFixture {
  std::string model;
  std::string compute_type;
  std::vector<int> encoder_shape;
  std::vector<int> encoder_rows;
  std::vector<std::vector<double>> encoder_row_values;
  std::vector<double> encoder_row_mean, encoder_row_std;
  std::vector<int> prompt;
  std::vector<int> greedy_tokens;
  std::vector<int> fixed_ids;
  std::vector<LogitsStep> steps;

  static WhisperFixture load(const std::string& model, const std::string& compute_type);
};

// jfk.flac's first window as the transcription loop feeds it: [n_mels x 3000], zero-padded.
std::vector<float> jfk_window_features(int n_mels);

}  // namespace asr_test
