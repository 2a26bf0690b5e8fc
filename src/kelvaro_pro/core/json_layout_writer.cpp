#include "kelvaro_pro/core/json_layout_writer.h"

#include "kelvaro_pro/core/utf8.h"

#include <charconv>
#include <cmath>

#include "kelvaro_pro/core/json_text.h"

namespace kelvaro_pro::core {

namespace {

void append_indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

}  // namespace

void JsonLayoutWriter::append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  std::size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(s, i);
      if (n != 0) {
        i += n;
        continue;
      }
      flush();
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush();
    append_json_escape(out, c);
    run = ++i;
  }
  flush();
  out.push_back('"');
}

void JsonLayoutWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  out_ += counts_.back() == 0 ? "\n" : ",\n";
  ++counts_.back();
  append_indent(out_, counts_.size());
}

void JsonLayoutWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  counts_.push_back(0);
}

void JsonLayoutWriter::close(char bracket) {
  const std::size_t count = counts_.back();
  counts_.pop_back();
  if (count != 0) {
    out_.push_back('\n');
    append_indent(out_, counts_.size());
  }
  out_.push_back(bracket);
}

void JsonLayoutWriter::begin_object() { open('{'); }
void JsonLayoutWriter::end_object() { close('}'); }
void JsonLayoutWriter::begin_array() { open('['); }
void JsonLayoutWriter::end_array() { close(']'); }

void JsonLayoutWriter::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonLayoutWriter::value(std::string_view text) {
  before_value();
  append_string(out_, text);
}

void JsonLayoutWriter::value(double number) {
  before_value();
  // Python's repr writes zero and magnitudes from 1e-4 up to 1e16 in positional notation
  // with the shortest digits that read back; std::to_chars gives exactly that, quicker.
  const double magnitude = std::fabs(number);
  if (number == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
    const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    out_ += digits;
    if (digits.find('.') == std::string_view::npos) out_ += ".0";
    return;
  }
  out_ += format_json_double(number);
}

void JsonLayoutWriter::value(std::int64_t number) {
  before_value();
  out_ += std::to_string(number);
}

void JsonLayoutWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonLayoutWriter::null() {
  before_value();
  out_ += "null";
}

void JsonLayoutWriter::value(const nlohmann::ordered_json& json) {
  before_value();
  // dump_json lays the value out from level 0; its line breaks never fall inside a string
  // (those are escaped), so indenting every following line places it at this level.
  const std::string text = dump_json(json);
  const std::size_t level = counts_.size();
  if (level == 0) {
    out_ += text;
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out_.append(text, start, std::string::npos);
      break;
    }
    out_.append(text, start, nl + 1 - start);
    append_indent(out_, level);
    start = nl + 1;
  }
}

}  // namespace kelvaro_pro::core
