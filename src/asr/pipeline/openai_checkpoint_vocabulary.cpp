#include "asr/pipeline/openai_checkpoint_vocabulary.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "asr/tokenizer/bundled_vocabulary.h"

namespace asr {

namespace {

// openai-whisper's languages in token order; the first 99 in every model, "yue" from large-v3.
constexpr const char* kLanguages[] = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

// Tokenizer.non_speech_tokens of openai-whisper: the ids of symbols that are not speech, which
// depend only on the family's BPE ranks.
const std::vector<int> kNonSpeechEnglish = {
    1,     2,     7,     8,     9,     10,    14,    25,    26,    27,    28,    29,    31,    58,
    59,    60,    61,    62,    63,    90,    91,    92,    93,    357,   366,   438,   532,   685,
    705,   796,   930,   1058,  1220,  1267,  1279,  1303,  1343,  1377,  1391,  1635,  1782,  1875,
    2162,  2361,  2488,  3467,  4008,  4211,  4600,  4808,  5299,  5855,  6329,  7203,  9609,  9959,
    10563, 10786, 11420, 11709, 11907, 13163, 13697, 13700, 14808, 15306, 16410, 16791, 17992, 19203,
    19510, 20724, 22305, 22935, 27007, 30109, 30420, 33409, 34949, 40283, 40493, 40549, 47282, 49146};
const std::vector<int> kNonSpeechMultilingual = {
    1,     2,     7,     8,     9,     10,    14,    25,    26,    27,    28,    29,    31,    58,
    59,    60,    61,    62,    63,    90,    91,    92,    93,    359,   503,   522,   542,   873,
    893,   902,   918,   922,   931,   1350,  1853,  1982,  2460,  2627,  3246,  3253,  3268,  3536,
    3846,  3961,  4183,  4667,  6585,  6647,  7273,  9061,  9383,  10428, 10929, 11938, 12033, 12331,
    12562, 13793, 14157, 14635, 15265, 15618, 16553, 16604, 18362, 18956, 20075, 21675, 22520, 26130,
    26161, 26435, 28279, 29464, 31650, 32302, 32470, 36865, 42863, 47425, 49870, 50254};

constexpr int kEnglishText = 50256;       // BPE tokens before <|endoftext|> (GPT-2)
constexpr int kMultilingualText = 50257;  // Whisper's multilingual encoding
constexpr int kTimestamps = 1501;         // <|0.00|> ... <|30.00|>

}  // namespace

Tokenizer openai_checkpoint_tokenizer(const std::filesystem::path& checkpoint, int n_vocab) {
  const bool multilingual = n_vocab >= 51865;
  const int text_tokens = multilingual ? kMultilingualText : kEnglishText;
  const int languages = n_vocab - 51765 - (multilingual ? 1 : 0);
  if (languages < 1 || languages > static_cast<int>(std::size(kLanguages)))
    throw std::runtime_error("Checkpoint OpenAI Whisper inválido: " + checkpoint.string() + " (vocabulário de " +
                             std::to_string(n_vocab) + " tokens não é de um modelo Whisper)");
  const auto family = multilingual ? VocabularyFamily::Multilingual : VocabularyFamily::English;
  const auto& ranks = bundled_vocabulary(family);
  if (static_cast<int>(ranks.size()) != text_tokens)
    throw std::runtime_error("Vocabulário inválido: " + bundled_vocabulary_name(family) + " (" +
                             std::to_string(ranks.size()) + " tokens; esperados " + std::to_string(text_tokens) + ")");
  std::vector<std::string> tokens;
  tokens.reserve(static_cast<std::size_t>(n_vocab));
  for (const auto& bytes : ranks) tokens.push_back(Tokenizer::byte_level_token(bytes));
  tokens.push_back("<|endoftext|>");
  tokens.push_back("<|startoftranscript|>");
  for (int i = 0; i < languages; ++i) tokens.push_back(std::string("<|") + kLanguages[i] + "|>");
  for (const char* s :
       {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"})
    tokens.push_back(s);
  for (int i = 0; i < kTimestamps; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "<|%.2f|>", i * 0.02);
    tokens.push_back(buf);
  }
  if (static_cast<int>(tokens.size()) != n_vocab)
    throw std::runtime_error("Checkpoint OpenAI Whisper inválido: " + checkpoint.string() + " (vocabulário de " +
                             std::to_string(n_vocab) + " tokens não é de um modelo Whisper)");
  return Tokenizer(std::move(tokens));
}

WhisperModelConfig openai_checkpoint_config(const Tokenizer& tokenizer) {
  WhisperModelConfig config;
  config.suppress_ids = tokenizer.is_multilingual() ? kNonSpeechMultilingual : kNonSpeechEnglish;
  // The special tokens openai-whisper always suppresses are added by the transcription loop.
  config.suppress_ids_begin = {220, tokenizer.eot()};  // encode(" ") and end-of-text
  for (int id = tokenizer.sot() + 1; id < tokenizer.translate(); ++id) config.lang_ids.push_back(id);
  return config;
}

}  // namespace asr
