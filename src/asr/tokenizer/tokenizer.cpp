/*
 * Turns the vocabulary files of a model folder into one list of tokens indexed by id, and converts
 * between ids, token text and the bytes they stand for. Loading picks one source by precedence,
 * fills empty slots from the added tokens, appends timestamps if the list is still short, and
 * hands it to the constructor, which derives the lookup tables and special ids. The order matters,
 * because a slot once filled is not overwritten. Decoding joins the stored bytes of the text
 * tokens first and repairs the UTF-8 afterwards.
 */
#include "asr/tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "asr/tokenizer/added_tokens_reader.h"

namespace asr {
namespace {

// GPT-2's reversible byte <-> printable code point map: printable Latin-1 bytes stand for
// themselves, the others are shifted to 256 and up in byte order.
const std::unordered_map<char32_t, unsigned char>& unicode_to_byte() {
  // Built once, on first use. The 68 bytes outside the printable ranges take 256 to 323: newline
  // (10) becomes U+010A, space (32) U+0120 and the last one, 173, U+0143.
  static const std::unordered_map<char32_t, unsigned char> table = [] {
    std::unordered_map<char32_t, unsigned char> t;
    int shifted = 0;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
      const char32_t cp = printable ? static_cast<char32_t>(b) : static_cast<char32_t>(256 + shifted++);
      t.emplace(cp, static_cast<unsigned char>(b));
    }
    return t;
  }();
  return table;
}

// Decodes one UTF-8 code point from valid UTF-8 text (the vocabulary is valid UTF-8).
bool next_code_point(const std::string& s, size_t& i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  int extra = 0;
  if (c < 0x80) {
    cp = c;
  } else if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    extra = 3;
  } else {
    return false;
  }
  // The last byte needed is at i + extra, so a sequence cut off by the end of the string is
  // refused before it is read. i moves only on success.
  if (extra > 0 && i + static_cast<size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: C4 A0 gives 4, then 4 * 64 + 32 = 288, which is
    // U+0120.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += 1 + extra;
  return true;
}

// The bytes a vocabulary entry stands for. Entries whose characters are outside the byte map
// (special tokens such as "<|en|>") are kept as they are.
std::string token_to_bytes(const std::string& token) {
  const auto& table = unicode_to_byte();
  std::string out;
  out.reserve(token.size());
  size_t i = 0;
  while (i < token.size()) {
    char32_t cp = 0;
    // One unmapped character returns the entire entry untouched, never a half-converted mix. A
    // literal space has no place in the table, for instance, since its byte is written as U+0120.
    if (!next_code_point(token, i, cp)) return token;
    const auto it = table.find(cp);
    if (it == table.end()) return token;
    out.push_back(static_cast<char>(it->second));
  }
  return out;
}

// The code point standing for each byte in GPT-2's map (the inverse of unicode_to_byte).
const std::array<char32_t, 256>& byte_to_unicode() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (const auto& [cp, b] : unicode_to_byte()) t[b] = cp;
    return t;
  }();
  return table;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as stored, line endings included.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler " + path.string() + ".");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Length of the well-formed prefix of a UTF-8 sequence starting at s[i] (0 when s[i] cannot
// start a character), and the length the character needs.
void utf8_prefix(const std::string& s, size_t i, size_t& valid, size_t& needed) {
  const auto c = static_cast<unsigned char>(s[i]);
  // Bounds of the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise admit
  // overlong forms, ED the surrogates and F4 code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) {
    valid = needed = 1;
    return;
  }
  // C0 and C1 could only begin overlong forms, so they fall to the last branch with stray
  // continuation bytes and F5 to FF.
  if (c >= 0xC2 && c <= 0xDF) {
    needed = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    needed = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    needed = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    valid = 0;
    needed = 1;
    return;
  }
  valid = 1;
  // Stops at the first byte that does not fit: E2 82 at the end of the text gives 2 of 3, ED A0
  // gives 1 of 3.
  while (valid < needed && i + valid < s.size()) {
    const auto cc = static_cast<unsigned char>(s[i + valid]);
    const unsigned char l = valid == 1 ? lo : 0x80, h = valid == 1 ? hi : 0xBF;
    if (cc < l || cc > h) break;
    ++valid;
  }
}

// A JSON object of token -> id as a list indexed by id (ids missing from the object are empty).
std::vector<std::string> token_list_from_map(const nlohmann::json& map, const std::filesystem::path& file,
                                             std::size_t limit) {
  const std::string where = "Arquivo de vocabulário inválido: " + file.string() + ": ";
  if (!map.is_object()) throw std::runtime_error(where + "não é um objeto JSON de tokens e ids.");
  std::vector<std::string> tokens;
  for (const auto& [token, id] : map.items()) {
    if (!id.is_number_unsigned() && !(id.is_number_integer() && id.get<std::int64_t>() >= 0))
      throw std::runtime_error(where + "o token " + token + " não tem um id inteiro.");
    const auto index = id.get<std::uint64_t>();
    // Checked before the list grows, so that one huge id cannot force a huge allocation.
    if (index >= limit)
      throw std::runtime_error(where + "o token " + token + " tem o id " + id.dump() + ", fora do vocabulário de " +
                               std::to_string(limit) + " tokens.");
    // Ids may come in any order and leave holes: a map with ids 0 and 3 gives four slots, with 1
    // and 2 empty.
    if (index >= tokens.size()) tokens.resize(static_cast<std::size_t>(index) + 1);
    if (!tokens[static_cast<std::size_t>(index)].empty())
      throw std::runtime_error(where + "dois tokens com o id " + id.dump() + ".");
    tokens[static_cast<std::size_t>(index)] = token;
  }
  return tokens;
}

std::vector<std::string> read_token_map(const std::filesystem::path& file, std::size_t limit) {
  nlohmann::json j;
  try {
    // A read failure is a runtime_error, not a JSON exception, so it passes through with its own
    // message.
    j = nlohmann::json::parse(read_file(file));
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error("Arquivo de vocabulário inválido: " + file.string() + ": não é um JSON válido.");
  }
  return token_list_from_map(j, file, limit);
}

// tokenizer.json's "model": {"vocab": {token: id}} (its merges are read past).
std::vector<std::string> read_tokenizer_vocabulary(const std::filesystem::path& file, std::size_t limit) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(read_file(file),
                              [](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                                // Returning false for a key drops its value from the result. Depth
                                // 1 is the top-level object's members and depth 2 those of
                                // "model"; deeper keys are the tokens themselves and must all be
                                // kept.
                                if (event != nlohmann::json::parse_event_t::key) return true;
                                if (depth == 1) return parsed == "model";
                                if (depth == 2) return parsed == "vocab";
                                return true;
                              });
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error("Arquivo de tokenizador inválido: " + file.string() + ": não é um JSON válido.");
  }
  const auto model = j.is_object() ? j.find("model") : j.end();
  if (model == j.end() || !model->is_object() || !model->contains("vocab"))
    throw std::runtime_error("Arquivo de tokenizador inválido: " + file.string() + ": sem \"model\".\"vocab\".");
  return token_list_from_map(model->at("vocab"), file, limit);
}

}  // namespace

std::string Tokenizer::byte_level_token(std::string_view bytes) {
  const auto& table = byte_to_unicode();
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const char32_t cp = table[static_cast<unsigned char>(c)];  // below U+0800: one or two bytes
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      // The lead byte carries the upper bits and the next one the lower six: a space, U+0120, is
      // written C4 A0.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Tokenizer::to_valid_utf8(const std::string& bytes) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t valid = 0, needed = 0;
    utf8_prefix(bytes, i, valid, needed);
    if (valid == needed) {
      out.append(bytes, i, valid);
      i += valid;
    } else {
      out += kReplacement;
      // Moves at least one byte, so the loop ends. A cut-off E2 82 is skipped whole for one
      // U+FFFD, while ED A0 80 gives three, as A0 can neither continue ED nor start a character.
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

Tokenizer::Tokenizer(std::vector<std::string> tokens) : tokens_(std::move(tokens)) { index_special_tokens(); }

Tokenizer Tokenizer::load(const std::filesystem::path& model_dir, std::optional<int> vocab_size) {
  std::vector<std::string> tokens;
  const auto json_path = model_dir / "vocabulary.json";
  const auto txt_path = model_dir / "vocabulary.txt";
  const auto vocab_path = model_dir / "vocab.json";
  const auto tok_path = model_dir / "tokenizer.json";
  // A negative size counts as 0, which puts every id of a token map out of range.
  const std::size_t limit = vocab_size ? static_cast<std::size_t>(std::max(*vocab_size, 0)) : kMaxVocabulary;
  bool token_map = false;           // read from a token -> id map (a transformers folder)
  std::filesystem::path list_path;  // the file the tokens were read from
  if (std::filesystem::exists(json_path)) {
    list_path = json_path;
    try {
      const auto j = nlohmann::json::parse(read_file(json_path));
      // A wrong shape also throws a JSON exception here, so it shares the message with bad syntax.
      tokens = j.get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception&) {
      throw std::runtime_error("Arquivo de vocabulário inválido: " + json_path.string() +
                               ": não é uma lista JSON de textos.");
    }
  } else if (std::filesystem::exists(txt_path)) {
    list_path = txt_path;
    std::istringstream in(read_file(txt_path));
    std::string line;
    // A line's position is its token's id, so blank lines are kept; dropping one would shift every
    // later token.
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      tokens.push_back(line);
    }
  } else if (std::filesystem::exists(vocab_path)) {
    tokens = read_token_map(vocab_path, limit);
    token_map = true;
    list_path = vocab_path;
    // The special tokens of a transformers folder without tokenizer.json.
    const auto added_path = model_dir / "added_tokens.json";
    // With tokenizer.json present this file is left alone, since the added tokens are then read
    // from there further down.
    if (!std::filesystem::exists(tok_path) && std::filesystem::exists(added_path)) {
      const auto added = read_token_map(added_path, limit);
      if (added.size() > tokens.size()) tokens.resize(added.size());
      // The vocabulary's own token wins; an added one only fills an empty slot.
      for (std::size_t i = 0; i < added.size(); ++i)
        if (!added[i].empty() && tokens[i].empty()) tokens[i] = added[i];
    }
  } else if (std::filesystem::exists(tok_path)) {
    tokens = read_tokenizer_vocabulary(tok_path, limit);
    token_map = true;
    list_path = tok_path;
  } else {
    throw std::runtime_error("Nenhum arquivo de vocabulário em " + model_dir.string() +
                             " (procurados vocabulary.json, vocabulary.txt, vocab.json e tokenizer.json).");
  }
  if (tokens.empty()) throw std::runtime_error("Vocabulário vazio em " + model_dir.string() + ".");

  // Special tokens missing from the vocabulary list (older conversions) come from tokenizer.json.
  // Every id is checked against the vocabulary's size before anything grows.
  if (std::filesystem::exists(tok_path)) {
    const std::string where = "Arquivo de tokenizador inválido: " + tok_path.string() + ": ";
    auto entries = read_added_tokens(read_file(tok_path), limit, where);
    if (!entries.empty()) {
      // Grown once, to the highest id plus one; read_added_tokens has already held each id below
      // limit.
      std::size_t needed = tokens.size();
      for (const auto& entry : entries) needed = std::max(needed, entry.first + 1);
      if (needed > tokens.size()) tokens.resize(needed);
      for (auto& [index, content] : entries)
        if (tokens[index].empty()) tokens[index] = std::move(content);
    }
  }
  // A transformers tokenizer may stop before the timestamp tokens: they follow, 20 ms apart, up
  // to the network's vocabulary.
  if (token_map && vocab_size && tokens.size() < limit) {
    char text[32];
    for (std::size_t i = 0; tokens.size() < limit; ++i) {
      std::snprintf(text, sizeof text, "<|%.2f|>", static_cast<double>(i) * 0.02);
      tokens.emplace_back(text);
    }
  }
  try {
    return Tokenizer(std::move(tokens));
  } catch (const std::runtime_error&) {
    // The only fault of a readable list: the file that should have held them is named.
    throw std::runtime_error("O vocabulário não tem os tokens especiais do Whisper: " + list_path.string() + ".");
  }
}

void Tokenizer::index_special_tokens() {
  ids_.clear();
  ids_.reserve(tokens_.size());
  token_bytes_.clear();
  token_bytes_.reserve(tokens_.size());
  // tokens_ and token_bytes_ share one index. When a text occurs twice, emplace keeps the first,
  // so lookups give the lowest id.
  for (size_t i = 0; i < tokens_.size(); ++i) {
    ids_.emplace(tokens_[i], static_cast<int>(i));
    token_bytes_.push_back(token_to_bytes(tokens_[i]));
  }
  auto id = [this](const char* name) {
    const auto it = ids_.find(name);
    return it == ids_.end() ? -1 : it->second;
  };
  sot_ = id("<|startoftranscript|>");
  eot_ = id("<|endoftext|>");
  transcribe_ = id("<|transcribe|>");
  translate_ = id("<|translate|>");
  sot_prev_ = id("<|startofprev|>");
  sot_lm_ = id("<|startoflm|>");
  no_timestamps_ = id("<|notimestamps|>");
  no_speech_ = id("<|nospeech|>");
  if (no_speech_ < 0) no_speech_ = id("<|nocaptions|>");
  // Only these three are required; the others may stay at -1. timestamp_begin() is derived from
  // no_timestamps_, and eot_ bounds the text tokens in decode_bytes.
  if (sot_ < 0 || eot_ < 0 || no_timestamps_ < 0)
    throw std::runtime_error("O vocabulário não tem os tokens especiais do Whisper.");
}

std::optional<int> Tokenizer::token_to_id(const std::string& token) const {
  const auto it = ids_.find(token);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> Tokenizer::language_token(const std::string& code) const {
  if (code.empty()) return std::nullopt;
  return token_to_id("<|" + code + "|>");
}

std::string Tokenizer::language_code(int id) const {
  if (id < 0 || id >= vocab_size()) return {};
  const auto& t = tokens_[static_cast<size_t>(id)];
  // Five characters are the shortest form, with a one-letter code. Only the form is checked, so
  // <|endoftext|> gives endoftext.
  if (t.size() < 5 || t.compare(0, 2, "<|") != 0 || t.compare(t.size() - 2, 2, "|>") != 0) return {};
  return t.substr(2, t.size() - 4);
}

std::vector<int> Tokenizer::sot_sequence(const std::string& language, bool translate_task) const {
  std::vector<int> seq{sot_};
  // For an English-only vocabulary the sequence is sot alone and the language is ignored, not
  // validated. Otherwise "de" gives sot, <|de|> and the task, in that order.
  if (is_multilingual()) {
    const auto lang = language_token(language);
    if (!lang) throw std::invalid_argument("'" + language + "' is not a valid language code");
    seq.push_back(*lang);
    seq.push_back(translate_task ? translate_ : transcribe_);
  }
  return seq;
}

std::string Tokenizer::decode_bytes(const std::vector<int>& tokens) const {
  std::string out;
  for (const int t : tokens) {
    // Staying below eot_ also keeps the index inside token_bytes_, as eot_ is itself a position in
    // the list.
    if (t < 0 || t >= eot_) continue;
    out += token_bytes_[static_cast<size_t>(t)];
  }
  return out;
}

// Repair comes after joining because a character may be split between tokens: C3 in one and A9 in
// the next make one letter, but repaired separately they would give two U+FFFD.
std::string Tokenizer::decode(const std::vector<int>& tokens) const { return to_valid_utf8(decode_bytes(tokens)); }

}  // namespace asr
