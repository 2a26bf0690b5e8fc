#pragma once
// Whisper's byte-level BPE vocabulary as the decoding layer needs it: the special token ids,
// the language tokens, and decoding of text tokens back to UTF-8.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace asr {

class Tokenizer {
 public:
  // Reads vocabulary.json (a JSON list) or vocabulary.txt (one token a line) of a model folder,
  // else a transformers folder's vocab.json (token -> id, with added_tokens.json) or the
  // vocabulary inside its tokenizer.json; tokenizer.json, when present, completes the special
  // tokens from its "added_tokens", and the timestamp tokens a transformers tokenizer may leave
  // out fill its list up to vocab_size.
  // Throws std::runtime_error naming the file when neither vocabulary file can be read, and
  // when an added token's id lies outside the model's vocabulary (vocab_size tokens, the
  // network's n_vocab; without it kMaxVocabulary), tokenizer.json is malformed or the list lacks
  // Whisper's special tokens.
  static Tokenizer load(const std::filesystem::path& model_dir, std::optional<int> vocab_size = std::nullopt);

  // Bound of added-token ids when the model's vocabulary size is not given (Whisper's is 51,866
  // at most).
  static constexpr std::size_t kMaxVocabulary = 1 << 20;

  // A tokenizer over an explicit list of tokens (index = id), for tests and tools.
  explicit Tokenizer(std::vector<std::string> tokens);

  int vocab_size() const { return static_cast<int>(tokens_.size()); }
  bool is_multilingual() const { return vocab_size() >= 51865; }

  // The id of a token written exactly as in the vocabulary, or nullopt.
  std::optional<int> token_to_id(const std::string& token) const;
  const std::string& id_to_token(int id) const { return tokens_.at(static_cast<size_t>(id)); }

  int sot() const { return sot_; }
  int eot() const { return eot_; }
  int transcribe() const { return transcribe_; }
  int translate() const { return translate_; }
  int sot_prev() const { return sot_prev_; }
  int sot_lm() const { return sot_lm_; }
  int no_timestamps() const { return no_timestamps_; }
  int no_speech() const { return no_speech_; }  // <|nospeech|>, or <|nocaptions|> in older models
  int timestamp_begin() const { return no_timestamps_ + 1; }

  // "<|xx|>" -> id for a language code "xx", or nullopt when the vocabulary has no such token.
  std::optional<int> language_token(const std::string& code) const;
  // The code of a language token id ("<|de|>" -> "de"); empty when the id is not of that form.
  std::string language_code(int id) const;

  // The start of a transcript: sot, then language and task for multilingual models.
  std::vector<int> sot_sequence(const std::string& language, bool translate_task = false) const;

  // Text of the tokens below eot (special and timestamp tokens are skipped), as the reference
  // tokenizer decodes them: the bytes joined, and every ill-formed UTF-8 subsequence replaced by
  // U+FFFD.
  std::string decode(const std::vector<int>& tokens) const;

  // The raw bytes of the text tokens (no UTF-8 repair).
  std::string decode_bytes(const std::vector<int>& tokens) const;

  // A token's bytes written as vocabulary entries are (GPT-2's printable stand-in for each byte).
  static std::string byte_level_token(std::string_view bytes);

  // Converts bytes to valid UTF-8, one U+FFFD for each maximal ill-formed subpart.
  static std::string to_valid_utf8(const std::string& bytes);

 private:
  void index_special_tokens();

  std::vector<std::string> tokens_;
  std::vector<std::string> token_bytes_;  // byte string of each token (byte-level decoded)
  std::unordered_map<std::string, int> ids_;
  int sot_ = -1, eot_ = -1, transcribe_ = -1, translate_ = -1, sot_prev_ = -1, sot_lm_ = -1, no_timestamps_ = -1,
      no_speech_ = -1;
};

}  // namespace asr
