#pragma once
// Model folders shaped like a Whisper family with small, deterministic weights: the files and
// variables the converter writes (model.bin, config.json, vocabulary.json or .txt,
// tokenizer.json, preprocessor_config.json), the family's real vocabulary layout with
// placeholder text tokens, and weights that make a well-behaved but meaningless network.

#include <filesystem>
#include <string>
#include <vector>

#include "asr/primitives/model_file.h"
#include "whisper_family.h"

namespace asr_test {

// Writes the folder `dir` (created when missing). `storage`: how model.bin keeps the weight
// matrices (float16 as the official conversions, float32, or int8 with per-row scales). The
// weights are the same values for every storage (all representable in float16).
void write_synthetic_whisper(const WhisperFamily& family, const std::filesystem::path& dir,
                             asr::DataType storage = asr::DataType::kFloat16);

// The vocabulary as the converter lists it: the GPT-2 text tokens (placeholders after the 256
// byte tokens), then <|endoftext|>, <|startoftranscript|>, the language tokens, <|translate|>,
// <|transcribe|>, <|startoflm|>, <|startofprev|>, the no-speech token, <|notimestamps|> and the
// timestamps <|0.00|> ... <|30.00|>.
std::vector<std::string> synthetic_whisper_vocabulary(const WhisperFamily& family);

// Whisper's language codes in token order ("en", "zh", "de", ..., "su", then "yue").
const std::vector<std::string>& whisper_language_codes();

}  // namespace asr_test
