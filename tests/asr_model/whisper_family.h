#pragma once
// The shape of one Whisper model family as a model folder shows it, at a small width: what the
// converter writes differs between families in the mel bands, the layer and head counts, and
// the vocabulary (English-only, 99 languages, or 100 with Cantonese).

#include <string>
#include <utility>
#include <vector>

namespace asr_test {

struct WhisperFamily {
  std::string name;           // "large-v3", "distil-small.en", ...
  int n_mels = 80;            // 80, or 128 from large-v3 on
  bool english_only = false;  // GPT-2 text tokens, no language or task in the prompt
  int languages = 99;         // language tokens in the vocabulary: 99, or 100 with "yue"
  int encoder_layers = 2;
  int encoder_heads = 4;
  int decoder_layers = 2;
  int decoder_heads = 4;
  int d_model = 64;
  std::string no_speech_token = "<|nospeech|>";      // "<|nocaptions|>" in older tokenizers
  bool vocabulary_txt = false;                       // vocabulary.txt (older conversions) instead of vocabulary.json
  bool preprocessor_config = true;                   // preprocessor_config.json with the family's feature_size
  std::vector<std::pair<int, int>> alignment_heads;  // (decoder layer, head)
};

}  // namespace asr_test
