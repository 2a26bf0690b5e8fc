#include "kelvaro_pro/core/unicode_text.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace kelvaro_pro::core {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view strip_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    const char32_t cp = decode_utf8_at(text, begin, &len);
    if (!is_unicode_space(cp) || (cp == 0xFFFD && len == 1)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = 0;
    const char32_t cp = decode_utf8_at(text, start, &len);
    if (start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t line_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    const char32_t cp = decode_utf8_at(text, i, &len);
    const bool boundary = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || (cp >= 0x1C && cp <= 0x1E) ||
                          cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    if (!boundary) {
      i += len;
      continue;
    }
    lines.emplace_back(text.substr(line_start, i - line_start));
    i += len;
    if (cp == '\r' && i < text.size() && text[i] == '\n') ++i;
    line_start = i;
  }
  if (line_start < text.size()) lines.emplace_back(text.substr(line_start));
  return lines;
}

std::optional<double> parse_float_text(std::string_view text) {
  const std::string_view t = strip_unicode_space(text);
  if (t.empty()) return std::nullopt;

  std::string_view body = t;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto iequals = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
    }
    return true;
  };
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with underscores only between two digits.
  std::string clean;
  clean.reserve(t.size());
  if (negative) clean.push_back('-');
  bool any_mantissa_digit = false;
  bool seen_point = false;
  bool seen_exp = false;
  bool exp_digit = false;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const char c = body[k];
    const bool digit = c >= '0' && c <= '9';
    if (digit) {
      clean.push_back(c);
      if (seen_exp) {
        exp_digit = true;
      } else {
        any_mantissa_digit = true;
      }
    } else if (c == '_') {
      const bool prev_digit = k > 0 && body[k - 1] >= '0' && body[k - 1] <= '9';
      const bool next_digit = k + 1 < body.size() && body[k + 1] >= '0' && body[k + 1] <= '9';
      if (!prev_digit || !next_digit) return std::nullopt;
    } else if (c == '.' && !seen_point && !seen_exp) {
      seen_point = true;
      clean.push_back(c);
    } else if ((c == 'e' || c == 'E') && !seen_exp && any_mantissa_digit) {
      seen_exp = true;
      clean.push_back('e');
      if (k + 1 < body.size() && (body[k + 1] == '+' || body[k + 1] == '-')) {
        clean.push_back(body[++k]);
      }
    } else {
      return std::nullopt;
    }
  }
  if (!any_mantissa_digit || (seen_exp && !exp_digit)) return std::nullopt;

  double value = 0;
  const char* first = clean.data();
  const char* last = clean.data() + clean.size();
  const auto res = std::from_chars(first, last, value, std::chars_format::general);
  if (res.ptr != last) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, keeping the sign.
    const std::size_t epos = clean.find('e');
    const bool tiny = epos != std::string::npos && epos + 1 < clean.size() && clean[epos + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return value;
}

}  // namespace kelvaro_pro::core

namespace kelvaro_pro::core {

std::string to_document_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = decode_utf8_at(text, i, &len);
    i += len;
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) continue;
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace kelvaro_pro::core
