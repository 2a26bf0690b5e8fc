#pragma once
// Failures of the operating system described in the core's language, for messages a user reads.

#include <string>
#include <system_error>

namespace kelvaro_pro::config {

// A short Portuguese description of an errno value ("permissão negada"); values without one
// of their own read "erro do sistema <n>".
std::string system_error_text(int errnum);
// The same for an error code of the generic or system category; another category's own
// message otherwise.
std::string system_error_text(const std::error_code& code);

}  // namespace kelvaro_pro::config
