#include "whisper_fixture.h"

#include <algorithm>
#include <fstream>

#include "asr/audio/audio_decoder.h"
#include "asr/features/log_mel_spectrogram.h"
#include "test_support.h"

namespace asr_test {

WhisperFixture WhisperFixture::load(const std::string& model, const std::string& compute_type) {
  const auto path = fixture("whisper_" + model + "_" + compute_type + "_jfk.json");
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  const auto j = nlohmann::json::parse(in);
  WhisperFixture f;
  f.model = j.at("model");
  f.compute_type = j.at("compute_type");
  const auto& e = j.at("encoder");
  f.encoder_shape = e.at("shape").get<std::vector<int>>();
  f.encoder_rows = e.at("rows").get<std::vector<int>>();
  f.encoder_row_values = e.at("row_values").get<std::vector<std::vector<double>>>();
  f.encoder_row_mean = e.at("row_mean").get<std::vector<double>>();
  f.encoder_row_std = e.at("row_std").get<std::vector<double>>();
  f.prompt = j.at("prompt").get<std::vector<int>>();
  f.greedy_tokens = j.at("greedy_tokens").get<std::vector<int>>();
  f.fixed_ids = j.at("fixed_ids").get<std::vector<int>>();
  for (const auto& s : j.at("steps")) {
    LogitsStep step;
    step.top_ids = s.at("top_ids").get<std::vector<int>>();
    step.top_logits = s.at("top_logits").get<std::vector<double>>();
    step.logsumexp = s.at("logsumexp").get<double>();
    step.fixed_logits = s.at("fixed_logits").get<std::vector<double>>();
    f.steps.push_back(std::move(step));
  }
  return f;
}

std::vector<float> jfk_window_features(int n_mels) {
  const auto audio = asr::decode_audio(shared_media("jfk.flac"));
  asr::LogMelSpectrogram mel(n_mels);
  int frames = 0;
  const auto all = mel.compute(audio, asr::LogMelSpectrogram::kHop, frames);
  const int window = asr::LogMelSpectrogram::kChunkFrames;
  std::vector<float> out(static_cast<std::size_t>(n_mels) * window, 0.0f);
  const int used = std::min(frames, window);
  for (int m = 0; m < n_mels; ++m)
    std::copy_n(all.begin() + static_cast<long>(m) * frames, used, out.begin() + static_cast<long>(m) * window);
  return out;
}

}  // namespace asr_test
