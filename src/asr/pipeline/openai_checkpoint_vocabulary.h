#pragma once
// What an OpenAI checkpoint does not carry and openai-whisper takes from its own package: the
// token list and the token sets of the decoding rules. The byte-level BPE tokens of the model's
// family (GPT-2's for English-only models, Whisper's multilingual ones otherwise) are read from
// an installed model folder of that family; the special tokens follow as openai-whisper defines
// them for the checkpoint's vocabulary size.

#include <filesystem>
#include <vector>

#include "asr/models/whisper_model.h"
#include "asr/tokenizer/tokenizer.h"

namespace asr {

// Throws std::runtime_error naming the checkpoint and every folder looked in when no installed
// vocabulary of the family is found, or when n_vocab is not a Whisper vocabulary size.
Tokenizer openai_checkpoint_tokenizer(const std::filesystem::path& checkpoint, int n_vocab);

// The folders searched for the family's vocabulary, in order.
std::vector<std::filesystem::path> openai_vocabulary_search_paths(bool multilingual);

// Suppressed tokens (openai-whisper's non-speech symbols and the special tokens it always
// suppresses), the blank suppressed at the start, and the language tokens.
WhisperModelConfig openai_checkpoint_config(const Tokenizer& tokenizer);

}  // namespace asr
