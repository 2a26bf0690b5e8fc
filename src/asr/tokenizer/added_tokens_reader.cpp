/*
 * Walks a JSON text through the parser's event callbacks and keeps just the id and content pairs
 * of one top-level list, with a depth counter and a few flags telling where each event falls. An
 * entry is judged once, when its object closes and its members have been seen. Faults in the
 * content are remembered and thrown after the whole text has been parsed, whereas a syntax error
 * throws at once.
 */
#include "asr/tokenizer/added_tokens_reader.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace asr {

namespace {

using Json = nlohmann::json;

// The JSON library's events, of which only the entries of the top-level "added_tokens" are
// kept. Depth 1 is the top-level object's members, 2 the list's entries, 3 an entry's members.
class AddedTokensEvents {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // where is kept by reference, so the caller's string must outlive this object.
  AddedTokensEvents(std::size_t limit, const std::string& where) : limit_(limit), where_(where) {}

  std::vector<std::pair<std::size_t, std::string>> take() {
    // Meant for one call after parsing has ended: a recorded fault wins over the entries read, and
    // the entries are moved out.
    if (fault_) throw std::runtime_error(*fault_);
    return std::move(entries_);
  }

  bool null() { return scalar(Kind::kOther); }
  bool boolean(bool) { return scalar(Kind::kOther); }
  bool number_integer(number_integer_t v) {
    if (at_entry_member() && key_ == "id") {
      negative_ = v < 0;
      // The unsigned field cannot hold a negative id, so 0 is stored with the flag set; id_text_
      // keeps the written value, such as -3, for the message.
      id_ = negative_ ? 0 : static_cast<std::uint64_t>(v);
      id_text_ = std::to_string(v);
    }
    return scalar(Kind::kInteger);
  }
  bool number_unsigned(number_unsigned_t v) {
    if (at_entry_member() && key_ == "id") {
      negative_ = false;
      id_ = v;
      id_text_ = std::to_string(v);
    }
    return scalar(Kind::kInteger);
  }
  bool number_float(number_float_t, const string_t&) { return scalar(Kind::kOther); }
  bool string(string_t& v) {
    if (at_entry_member() && key_ == "content") content_ = std::move(v);
    return scalar(Kind::kText);
  }
  bool binary(binary_t&) { return scalar(Kind::kOther); }

  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (depth_ == 1) {
      in_list_key_ = name == "added_tokens";
      // A repeated key: the last value counts, as in the library's own objects.
      if (in_list_key_) {
        entries_.clear();
        fault_.reset();
      }
    } else if (depth_ == 3 && in_list_) {
      // Keys at other depths leave key_ alone, so the "id" of an object nested inside an entry is
      // not mistaken for the entry's own.
      key_ = name;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    throw std::runtime_error(where_ + "não é um JSON válido.");
  }

 private:
  enum class Kind { kInteger, kText, kOther, kContainer };

  bool at_entry_member() const { return depth_ == 3 && in_list_ && in_entry_; }

  // A value where the reader looks: the list itself, an entry, an entry's id or content.
  bool scalar(Kind kind) {
    if (depth_ == 1 && in_list_key_) fail("\"added_tokens\" não é uma lista.");
    if (depth_ == 2 && in_list_) fail(kMissing);
    if (at_entry_member()) member(kind);
    return true;
  }

  void member(Kind kind) {
    if (key_ == "id") id_kind_ = kind;
    if (key_ == "content") content_kind_ = kind;
  }

  bool open(bool object) {
    // The tests use the depth before it grows: the list opens at depth 1, an entry at 2 and a
    // container inside an entry at 3.
    if (depth_ == 1 && in_list_key_) {
      if (object) {
        fail("\"added_tokens\" não é uma lista.");
      } else {
        in_list_ = true;
      }
    } else if (depth_ == 2 && in_list_) {
      if (object) {
        in_entry_ = true;
        // Back to kOther, so that an entry lacking a member is refused instead of inheriting the
        // previous entry's.
        id_kind_ = content_kind_ = Kind::kOther;
        id_text_.clear();
        content_.clear();
      } else {
        fail(kMissing);
      }
    } else if (at_entry_member()) {
      member(Kind::kContainer);
    }
    ++depth_;
    return true;
  }

  bool close() {
    // Lowered first, so the depth is again the one at which the container was opened: 2 for an
    // entry, 1 for the list.
    --depth_;
    if (depth_ == 2 && in_list_ && in_entry_) {
      finish_entry();
      in_entry_ = false;
    } else if (depth_ == 1 && in_list_) {
      in_list_ = false;
    }
    return true;
  }

  void finish_entry() {
    if (id_kind_ != Kind::kInteger || content_kind_ != Kind::kText) return fail(kMissing);
    // The limit is exclusive: with 51865 the last accepted id is 51864.
    if (negative_ || id_ >= limit_)
      return fail("o token adicionado " + content_ + " tem o id " + id_text_ + ", fora do vocabulário de " +
                  std::to_string(limit_) + " tokens.");
    entries_.emplace_back(static_cast<std::size_t>(id_), std::move(content_));
  }

  void fail(const std::string& what) {
    // The first fault is kept and parsing goes on, which lets a later syntax error take
    // precedence.
    if (!fault_) fault_ = where_ + what;
  }

  static constexpr const char* kMissing = "um token adicionado não tem \"id\" inteiro e \"content\" de texto.";

  std::size_t limit_;
  const std::string& where_;
  std::vector<std::pair<std::size_t, std::string>> entries_;
  std::optional<std::string> fault_;

  int depth_ = 0;
  bool in_list_key_ = false;  // the top-level member being read is "added_tokens"
  bool in_list_ = false;
  bool in_entry_ = false;
  std::string key_;  // the entry's member being read
  Kind id_kind_ = Kind::kOther, content_kind_ = Kind::kOther;
  bool negative_ = false;
  std::uint64_t id_ = 0;
  std::string id_text_, content_;
};

}  // namespace

std::vector<std::pair<std::size_t, std::string>> read_added_tokens(std::string_view json_text, std::size_t limit,
                                                                   const std::string& where) {
  AddedTokensEvents events(limit, where);
  // The result can be ignored: the handlers return true throughout, and parse_error throws instead
  // of returning.
  Json::sax_parse(json_text.begin(), json_text.end(), &events);
  return events.take();
}

}  // namespace asr
