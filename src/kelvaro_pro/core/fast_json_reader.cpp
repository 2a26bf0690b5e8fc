/*
 * Parses strict JSON in one forward pass into an ordered_json tree, or gives up without saying
 * where or why. Reader is a recursive descent parser: document calls value, which picks object,
 * array, string_into, expect_word or number from the next character, and the containers call value
 * again. They all share the cursor p_; each starts with it on the first character of its item and
 * leaves it just past the last. Any departure from the grammar throws GiveUp, which read_json_fast
 * turns into an empty optional.
 */
#include "kelvaro_pro/core/fast_json_reader.h"

#include "kelvaro_pro/core/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

// Thrown inside the reader to give up; never leaves read_json_fast.
struct GiveUp {};

class Reader {
 public:
  // Keeps pointers into the text and copies nothing, so the text must outlive the Reader.
  Reader(std::string_view text, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  Json document() {
    skip_blanks();
    Json v = value(0);
    skip_blanks();
    // Only blanks may follow the value; "{} x" gives up here.
    if (p_ != end_) throw GiveUp{};
    return v;
  }

 private:
  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Turns the end of the text into a give-up, so callers may read the character and step over it
  // without a bounds check of their own.
  char peek() const {
    if (p_ == end_) throw GiveUp{};
    return *p_;
  }

  // Does not look at what follows the word. In "truex" the word is accepted and the leftover x is
  // then refused by the caller, which expects a comma, a closing bracket or the end.
  void expect_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      throw GiveUp{};
    }
    p_ += word.size();
  }

  // depth is the number of containers already open. With max_depth 2, "[[1]]" is read, while the
  // third bracket of "[[[1]]]" arrives as depth 3 and gives up. This bounds the recursion and with
  // it the stack.
  Json value(std::size_t depth) {
    switch (peek()) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        Json s(Json::value_t::string);
        // The text is decoded straight into the string held by the Json value, which saves a
        // temporary.
        string_into(s.get_ref<std::string&>());
        return s;
      }
      case 't': expect_word("true"); return Json(true);
      case 'f': expect_word("false"); return Json(false);
      case 'n': expect_word("null"); return Json(nullptr);
      default: return number();
    }
  }

  Json object(std::size_t depth) {
    if (depth > max_depth_) throw GiveUp{};
    ++p_;  // {
    Json obj(Json::value_t::object);
    // The ordered map is a vector of (key, value) pairs underneath.
    Json::object_t::Container& members = obj.get_ref<Json::object_t&>();
    members.reserve(4);                                  // most objects of a project (segments) have three members
    std::unordered_map<std::string, std::size_t> index;  // used once an object grows large
    skip_blanks();
    if (peek() == '}') {
      ++p_;
      return obj;
    }
    for (;;) {
      skip_blanks();
      // Also refuses a trailing comma: after "," a key must follow, so a closing brace gives up.
      if (peek() != '"') throw GiveUp{};
      std::string key;
      string_into(key);
      skip_blanks();
      if (peek() != ':') throw GiveUp{};
      ++p_;
      skip_blanks();
      Json v = value(depth);

      // A repeated key keeps its first place and takes the last value.
      std::size_t found = members.size();
      // Members are appended directly to the underlying vector, which does not check for equal
      // keys, so this search is what keeps them unique. Below 32 members a plain scan is enough;
      // from there on a hash index avoids quadratic time.
      if (members.size() < 32) {
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (members[i].first == key) {
            found = i;
            break;
          }
        }
      } else {
        // Filled once, when the object already has 32 members; later additions are entered as they
        // happen.
        if (index.empty()) {
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        }
        if (const auto it = index.find(key); it != index.end()) found = it->second;
      }
      if (found < members.size()) {
        members[found].second = std::move(v);
      } else {
        // Must come before the append: key is moved away there, and members.size() is the new
        // member's position only until then.
        if (!index.empty()) index.emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(v));
      }

      skip_blanks();
      const char c = peek();
      ++p_;
      if (c == '}') return obj;
      if (c != ',') throw GiveUp{};
    }
  }

  Json array(std::size_t depth) {
    if (depth > max_depth_) throw GiveUp{};
    ++p_;  // [
    Json arr(Json::value_t::array);
    auto& items = arr.get_ref<Json::array_t&>();
    skip_blanks();
    if (peek() == ']') {
      ++p_;
      return arr;
    }
    for (;;) {
      skip_blanks();
      // After a comma a value is required. For "[1,]" the closing bracket reaches number, which
      // gives up.
      items.push_back(value(depth));
      skip_blanks();
      const char c = peek();
      ++p_;
      if (c == ']') return arr;
      if (c != ',') throw GiveUp{};
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits of either case, most significant first: 00e9 gives 14 * 16 + 9 =
  // 233.
  unsigned hex4() {
    if (end_ - p_ < 4) throw GiveUp{};
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) throw GiveUp{};
      v = v * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return v;
  }

  // Length of the strictly valid UTF-8 sequence at p_ (a byte >= 0x80), or 0.
  std::size_t utf8_length() const {
    return utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
  }

  // Copies in runs rather than byte by byte: run marks the first byte not yet appended, and the
  // stretch up to p_ is added on reaching an escape or the closing quote. out is appended to, not
  // cleared.
  void string_into(std::string& out) {
    ++p_;  // opening quote
    const char* run = p_;
    for (;;) {
      if (p_ == end_) throw GiveUp{};
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return;
      }
      // JSON does not allow raw control characters inside a string; they have to be escaped.
      if (c < 0x20) throw GiveUp{};
      if (c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c >= 0x80) {
        // The whole sequence is checked and stepped over, then copied unchanged with its run. A
        // malformed or cut-off sequence gives up.
        const std::size_t n = utf8_length();
        if (n == 0) throw GiveUp{};
        p_ += n;
        continue;
      }
      // An escape.
      out.append(run, p_);
      ++p_;
      if (p_ == end_) throw GiveUp{};
      const char e = *p_++;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = hex4();
          // A high surrogate counts only with a low one escaped right after it. D83D followed by
          // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Half a pair has no valid UTF-8
          // form, so it gives up.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw GiveUp{};
            p_ += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) throw GiveUp{};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw GiveUp{};
          }
          append_utf8(out, cp);
          break;
        }
        default: throw GiveUp{};
      }
      // The next run starts after the escape; otherwise its source characters would be copied
      // along with the decoded one.
      run = p_;
    }
  }

  // The JSON grammar is checked by hand before conversion because from_chars accepts more, such as
  // "1." or "inf".
  Json number() {
    const char* start = p_;
    bool negative = false;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) throw GiveUp{};
    // A leading zero ends the integer part. In "012" the digits 12 are left over and refused by
    // the caller.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      throw GiveUp{};
    }
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') throw GiveUp{};
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') throw GiveUp{};
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }

    // 18446744073709551615 still fits the unsigned type; one more fails the conversion and falls
    // through to the double below.
    if (!is_float) {
      // Integers as the library keeps them: non-negative ones unsigned, negative ones
      // signed, and those beyond 64 bits as doubles.
      if (negative) {
        std::int64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return Json(static_cast<Json::number_integer_t>(v));
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return Json(static_cast<Json::number_unsigned_t>(v));
      }
    }
    double d = 0;
    const auto r = std::from_chars(start, p_, d);
    // A number too large for a double, such as 1e400, gives up rather than becoming infinity.
    if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) throw GiveUp{};
    return Json(d);
  }

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
};

}  // namespace

// The JSON text "null" returns an optional that holds a null value, which is distinct from the
// empty optional of a give-up. Only GiveUp is caught, so running out of memory still reaches the
// caller as an exception.
std::optional<Json> read_json_fast(std::string_view text, std::size_t max_depth) {
  try {
    return Reader(text, max_depth).document();
  } catch (const GiveUp&) {
    return std::nullopt;
  }
}

}  // namespace kelvaro_pro::core
