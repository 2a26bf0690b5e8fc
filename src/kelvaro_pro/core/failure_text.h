#pragma once
// The text a user reads for a failure: one sentence in the core's language. The program's own
// messages pass unchanged; what a library or the language runtime would say in its own words
// (an allocation failure, a container's length error, a JSON type error, a file system error
// in English) becomes a sentence of ours.

#include <exception>
#include <string>

namespace kelvaro_pro::core {

// The failure's text. Never empty, never a library's internal wording.
std::string failure_text(const std::exception_ptr& failure);
std::string failure_text(const std::exception& failure);

// The same naming the file it concerns: unchanged when the text already holds the file's path
// or name, else "<file>: <text>".
std::string failure_text_for_file(const std::exception_ptr& failure, const std::string& file);

}  // namespace kelvaro_pro::core
