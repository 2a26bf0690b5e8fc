#pragma once
// Writes a transformers Whisper folder holding the same network as a CTranslate2 folder: the
// weights under transformers' names in safetensors (the joined query/key/value products split
// again), config.json, generation_config.json, vocab.json and added_tokens.json (or
// tokenizer.json) and preprocessor_config.json. Also a plain safetensors writer for tests that
// build files by hand.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asr/primitives/model_file.h"

namespace asr_test {

class SafetensorsWriter {
 public:
  // Float values stored as float32, float16 or bfloat16 (rounded to nearest even).
  void add(const std::string& name, const std::vector<std::int64_t>& shape, const std::vector<float>& values,
           asr::DataType type);
  // The header text and the bytes, as the file lays them out (names in order).
  std::string bytes() const;
  void save(const std::filesystem::path& path) const;
  std::vector<std::string> names() const;
  // Only the tensors whose names are in `names`.
  SafetensorsWriter subset(const std::vector<std::string>& names) const;

 private:
  struct Tensor {
    std::vector<std::int64_t> shape;
    asr::DataType type;
    std::vector<std::uint8_t> bytes;
  };
  std::map<std::string, Tensor> tensors_;
};

struct TransformersFolderOptions {
  asr::DataType type = asr::DataType::kFloat32;  // element type of every weight
  int shards = 1;                                // > 1: model-0000k-of-0000n.safetensors and the index
  bool tokenizer_json = false;                   // tokenizer.json only, instead of vocab.json + added_tokens.json
  bool timestamps_in_vocabulary = true;          // false: the tokenizer stops before <|0.00|>
  bool model_prefix = true;                      // "model.encoder..." (false: "encoder...")
};

// `from`: a CTranslate2 folder (model.bin with float weights, config.json, vocabulary.json).
void write_transformers_whisper(const std::filesystem::path& from, const std::filesystem::path& to,
                                const TransformersFolderOptions& options = {});

}  // namespace asr_test
