#pragma once
// Identifiers of new queue entries and results.

#include <string>

namespace kelvaro_pro::core {

// A random (version 4) UUID written as 32 lowercase hexadecimal digits without dashes,
// drawn from the operating system's random source.
std::string new_uuid_hex();

}  // namespace kelvaro_pro::core
