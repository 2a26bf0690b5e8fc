#pragma once

#include <stdexcept>
#include <string>

namespace kelvaro_pro::core {

// Raised by parse_json_limited. The message is a readable description of the fault
// (with line and column where the parser gives them); kind() tells the faults apart.
class JsonParseError : public std::invalid_argument {
 public:
  enum class Kind { ByteOrderMark, InvalidUtf8, TooDeep, Syntax };

  JsonParseError(Kind kind, const std::string& message) : std::invalid_argument(message), kind_(kind) {}

  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

}  // namespace kelvaro_pro::core
