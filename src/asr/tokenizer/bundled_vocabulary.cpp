#include "asr/tokenizer/bundled_vocabulary.h"

#include "asr/tokenizer/tiktoken_ranks.h"

// The files' bytes, placed in read-only data by the assembler; VP_WHISPER_ASSETS_DIR is set by
// the build, which also recompiles this file when either vocabulary changes.
#define VP_EMBED(symbol, file)                    \
  __asm__(                                        \
      ".section .rodata\n"                        \
      ".global " #symbol                          \
      "\n"                                        \
      ".balign 16\n" #symbol                      \
      ":\n"                                       \
      ".incbin \"" VP_WHISPER_ASSETS_DIR "/" file \
      "\"\n"                                      \
      ".global " #symbol "_end\n" #symbol         \
      "_end:\n"                                   \
      ".previous\n")

VP_EMBED(vp_gpt2_tiktoken, "gpt2.tiktoken");
VP_EMBED(vp_multilingual_tiktoken, "multilingual.tiktoken");

extern "C" const char vp_gpt2_tiktoken[], vp_gpt2_tiktoken_end[];
extern "C" const char vp_multilingual_tiktoken[], vp_multilingual_tiktoken_end[];

namespace asr {

std::string_view bundled_vocabulary_text(VocabularyFamily family) {
  if (family == VocabularyFamily::English)
    return {vp_gpt2_tiktoken, static_cast<std::size_t>(vp_gpt2_tiktoken_end - vp_gpt2_tiktoken)};
  return {vp_multilingual_tiktoken, static_cast<std::size_t>(vp_multilingual_tiktoken_end - vp_multilingual_tiktoken)};
}

std::string bundled_vocabulary_name(VocabularyFamily family) {
  return family == VocabularyFamily::English ? "assets/whisper/gpt2.tiktoken" : "assets/whisper/multilingual.tiktoken";
}

const std::vector<std::string>& bundled_vocabulary(VocabularyFamily family) {
  // Function-local statics: parsed on first use, thread-safe; a failed parse is retried and
  // throws again.
  if (family == VocabularyFamily::English) {
    static const std::vector<std::string> english =
        parse_tiktoken_ranks(bundled_vocabulary_text(family), bundled_vocabulary_name(family));
    return english;
  }
  static const std::vector<std::string> multilingual =
      parse_tiktoken_ranks(bundled_vocabulary_text(family), bundled_vocabulary_name(family));
  return multilingual;
}

}  // namespace asr
