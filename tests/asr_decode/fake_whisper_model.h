#pragma once
// A scripted stand-in for the Whisper network: the logits of every step come from a function
// of the tokens the row has been fed so far, so searches and the transcription loop can be
// tested without weights. A small vocabulary with Whisper's special tokens goes with it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asr/models/whisper_model.h"
#include "asr/tokenizer/tokenizer.h"

namespace asr_test {

// Ids of the small vocabulary: 10 text tokens (" a" ... " j"), then the special tokens, then
// 1501 timestamps (0.00 ... 30.00 s).
struct FakeVocab {
  static constexpr int kText = 10;
  static constexpr int eot = 10, sot = 11, en = 12, translate = 13, transcribe = 14, sot_lm = 15, sot_prev = 16,
                       no_speech = 17, no_timestamps = 18, ts_begin = 19;
  static constexpr int size = ts_begin + 1501;
  static int ts(double seconds) { return ts_begin + static_cast<int>(seconds / 0.02 + 0.5); }
  static std::vector<std::string> tokens();
  static asr::Tokenizer tokenizer() { return asr::Tokenizer(tokens()); }
};

// history: every token the row has been fed (prompt included); logits: n_vocab floats to fill
// (all zero on entry); window: how many windows were encoded before this state's window.
using LogitsScript = std::function<void(const std::vector<int>& history, float* logits, int window)>;

class FakeWhisperModel : public asr::WhisperModel {
 public:
  explicit FakeWhisperModel(LogitsScript script);

  const asr::WhisperDims& dims() const override { return dims_; }
  const asr::WhisperModelConfig& config() const override { return config_; }
  asr::WhisperModelConfig& mutable_config() { return config_; }
  asr::WhisperDims& mutable_dims() { return dims_; }
  std::filesystem::path& mutable_model_dir() { return dir_; }
  const std::filesystem::path& model_dir() const override { return dir_; }
  bool is_multilingual() const override { return multilingual; }
  std::unique_ptr<asr::EncoderOutput> encode(const float* mel, int n_frames,
                                             const asr::Interrupt& interrupt = {}) override;
  std::unique_ptr<asr::DecoderState> start(const asr::EncoderOutput& encoded, int batch) override;
  void decode(asr::DecoderState& state, const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
              bool all_positions = false) override;
  void reorder(asr::DecoderState& state, const std::vector<int>& source) override;

  bool multilingual = false;  // then it detects the language (its only one, English)
  int windows_encoded = 0;
  int decode_calls = 0;
  std::vector<std::vector<int>> prompts;  // what each fresh decoder state was fed first

 private:
  LogitsScript script_;
  asr::WhisperDims dims_;
  asr::WhisperModelConfig config_;
  std::filesystem::path dir_;
};

}  // namespace asr_test
