#pragma once
// The two byte-level BPE vocabularies of the Whisper families, compiled into the runtime from
// assets/whisper (openai-whisper's gpt2.tiktoken and multilingual.tiktoken): what an OpenAI
// checkpoint, which carries no vocabulary, is read with.

#include <string>
#include <string_view>
#include <vector>

namespace asr {

enum class VocabularyFamily {
  English,       // gpt2.tiktoken: the English-only models (50,256 text tokens)
  Multilingual,  // multilingual.tiktoken: every other model (50,257 text tokens)
};

// The file's text as compiled in.
std::string_view bundled_vocabulary_text(VocabularyFamily family);

// The file's name under assets/, for messages.
std::string bundled_vocabulary_name(VocabularyFamily family);

// The bytes of every text token, indexed by id (parsed once). Throws std::runtime_error naming
// the file when the compiled-in text is damaged.
const std::vector<std::string>& bundled_vocabulary(VocabularyFamily family);

}  // namespace asr
