#include "kelvaro_pro/core/json_text.h"

#include "kelvaro_pro/core/json_tree_builder.h"
#include "kelvaro_pro/core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\' || c < 0x20)
        append_json_escape(out, c);
      else
        out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const char* reason = nullptr;
    const std::size_t n = utf8_sequence_length(s, i, &reason);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out.push_back('"');
}

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void append_value(std::string& out, const Json& v, int level) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += format_json_double(v.get<double>()); break;
    case Json::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        append_value(out, e, level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        append_json_string(out, it.key());
        out += ": ";
        append_value(out, it.value(), level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += '}';
      break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: throw std::invalid_argument("Valor não serializável em JSON.");
  }
}

std::string position_text(std::string_view text, std::size_t pos) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "linha " + std::to_string(line) + ", coluna " + std::to_string(col) + " (caractere " + std::to_string(pos) +
         ")";
}

}  // namespace

void append_json_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

std::string format_json_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // e.g. -1.2345e+02

  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  {
    std::string_view e = sci.substr(epos + 1);
    if (!e.empty() && e.front() == '+') e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), exp10);
  }

  if (exp10 < -4 || exp10 >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    const int mag = exp10 < 0 ? -exp10 : exp10;
    if (mag < 10) out.push_back('0');
    out += std::to_string(mag);
  } else if (exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out += digits;
  } else {
    const auto int_len = static_cast<std::size_t>(exp10) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out.push_back('.');
      out.append(digits, int_len);
    }
  }
  return out;
}

std::string dump_json(const nlohmann::ordered_json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

nlohmann::ordered_json parse_json_limited(std::string_view text, std::size_t max_depth) {
  using Kind = JsonParseError::Kind;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw JsonParseError(Kind::ByteOrderMark,
                         "marca de ordem de bytes (BOM) UTF-8 no início: linha 1, coluna 1 (caractere 0)");
  }
  // One pass: UTF-8 validity everywhere, bracket depth outside strings. Keeps the parser
  // (and later recursive walks over the value) away from hostile nesting.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const char* reason = nullptr;
      const std::size_t n = utf8_sequence_length(text, i, &reason);
      if (n == 0) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "o texto não é UTF-8 válido: byte 0x%02x na posição %zu (%s)",
                      static_cast<unsigned>(c), i, reason);
        throw JsonParseError(Kind::InvalidUtf8, msg);
      }
      escaped = false;
      i += n;
      continue;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        throw JsonParseError(Kind::TooDeep, "aninhamento com mais de " + std::to_string(max_depth) +
                                                " níveis: " + position_text(text, i));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }

  try {
    return parse_ordered_json(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The library's description is its own (English); the place is what a reader needs.
    const std::size_t at = e.byte > 0 ? static_cast<std::size_t>(e.byte - 1) : 0;
    const bool at_end = at >= text.size();
    throw JsonParseError(Kind::Syntax,
                         std::string(at_end ? "fim inesperado do texto JSON: " : "erro de sintaxe JSON: ") +
                             position_text(text, std::min(at, text.size())));
  } catch (const nlohmann::json::exception& e) {
    // out_of_range for numbers no double can hold (1e999): "number overflow parsing '1e999'".
    const std::string msg = e.what();
    const auto open = msg.find('\'');
    const auto close = open == std::string::npos ? std::string::npos : msg.find('\'', open + 1);
    std::string number = close == std::string::npos ? std::string() : msg.substr(open, close - open + 1);
    std::size_t at = 0;
    if (!number.empty()) {
      const auto found = text.find(number.substr(1, number.size() - 2));
      if (found != std::string_view::npos) at = found;
    }
    throw JsonParseError(Kind::Syntax, "número fora do intervalo de um double" + (number.empty() ? "" : " " + number) +
                                           ": " + position_text(text, at));
  }
}

}  // namespace kelvaro_pro::core
