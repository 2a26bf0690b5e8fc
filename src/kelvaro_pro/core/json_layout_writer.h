#pragma once
// Streaming JSON text in exactly the layout of dump_json (two blanks per level, one member
// or element per line, ": " after keys, empty containers as {} and [], non-ASCII kept,
// doubles in Python's repr), for records too large to build as a JSON tree first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvaro_pro::core {

class JsonLayoutWriter {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit JsonLayoutWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the current object.
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(double number);
  void value(std::int64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(bool flag);
  void null();
  // A whole JSON value, laid out at the current level.
  void value(const nlohmann::ordered_json& json);

  // A JSON string literal for `text`, escaped as dump_json escapes it (a byte that starts no
  // valid UTF-8 sequence becomes U+FFFD).
  static void append_string(std::string& out, std::string_view text);

 private:
  void before_value();  // separator and indentation for the next element or the key's value
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  std::vector<std::size_t> counts_;  // items written so far at each open level
  bool after_key_ = false;
};

}  // namespace kelvaro_pro::core
