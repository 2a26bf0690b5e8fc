/*
 * Holds the fixed list of OpenAI checkpoints and looks entries up by size name. Macros build each
 * row from a size, a hash and a file name, so the address and the expected hash come from the same
 * literal and can't disagree.
 */
#include "asr/store/openai_model_table.h"

namespace asr {

// Adjacent string literals are joined at compile time, so both arguments must be literals, not
// variables.
#define VP_OPENAI_URL(sha, file) "https://openaipublic.azureedge.net/main/whisper/models/" sha "/" file

#define VP_OPENAI_ENTRY(size, sha, file) \
  OpenAiCheckpoint { size, file, VP_OPENAI_URL(sha, file), sha }

// Built once, on the first call, and shared by reference. Its views point at literals, which live
// as long as the program. An alias must repeat both hash and file name of its twin, as "turbo"
// does, so that one file on disk serves both names.
const std::vector<OpenAiCheckpoint>& openai_checkpoints() {
  static const std::vector<OpenAiCheckpoint> table = {
      VP_OPENAI_ENTRY("tiny.en", "d3dd57d32accea0b295c96e26691aa14d8822fac7d9d27d5dc00b4ca2826dd03", "tiny.en.pt"),
      VP_OPENAI_ENTRY("tiny", "65147644a518d12f04e32d6f3b26facc3f8dd46e5390956a9424a650c0ce22b9", "tiny.pt"),
      VP_OPENAI_ENTRY("base.en", "25a8566e1d0c1e2231d1c762132cd20e0f96a85d16145c3a00adf5d1ac670ead", "base.en.pt"),
      VP_OPENAI_ENTRY("base", "ed3a0b6b1c0edf879ad9b11b1af5a0e6ab5db9205f891f668f8b0e6c6326e34e", "base.pt"),
      VP_OPENAI_ENTRY("small.en", "f953ad0fd29cacd07d5a9eda5624af0f6bcf2258be67c92b79389873d91e0872", "small.en.pt"),
      VP_OPENAI_ENTRY("small", "9ecf779972d90ba49c06d968637d720dd632c55bbf19d441fb42bf17a411e794", "small.pt"),
      VP_OPENAI_ENTRY("medium.en", "d7440d1dc186f76616474e0ff0b3b6b879abc9d1a4926b7adfa41db2d497ab4f", "medium.en.pt"),
      VP_OPENAI_ENTRY("medium", "345ae4da62f9b3d59415adc60127b97c714f32e89e936602e85993674d08dcb1", "medium.pt"),
      VP_OPENAI_ENTRY("large-v1", "e4b87e7e0bf463eb8e6956e646f1e277e901512310def2c24bf0e11bd3c28e9a", "large-v1.pt"),
      VP_OPENAI_ENTRY("large-v2", "81f7c96c852ee8fc832187b0132e569d6c3065a3252ed18e56effd0b6a73e524", "large-v2.pt"),
      VP_OPENAI_ENTRY("large-v3", "e5b1a55b89c1367dacf97e3e19bfd829a01529dbfdeefa8caeb59b3f1b81dadb", "large-v3.pt"),
      VP_OPENAI_ENTRY("large", "e5b1a55b89c1367dacf97e3e19bfd829a01529dbfdeefa8caeb59b3f1b81dadb", "large-v3.pt"),
      VP_OPENAI_ENTRY("large-v3-turbo", "aff26ae408abcba5fbf8813c21e62b0941638c5f6eebfb145be0c9839262a19a",
                      "large-v3-turbo.pt"),
      VP_OPENAI_ENTRY("turbo", "aff26ae408abcba5fbf8813c21e62b0941638c5f6eebfb145be0c9839262a19a", "large-v3-turbo.pt"),
  };
  return table;
}

// Exact match, case included: "Base" gives nullopt.
std::optional<OpenAiCheckpoint> openai_checkpoint(std::string_view size) {
  for (const auto& entry : openai_checkpoints())
    if (entry.size == size) return entry;
  return std::nullopt;
}

}  // namespace asr
