#pragma once
// Compute type names of the CTranslate2 family mapped to what this runtime runs on the CPU.

#include <string>

namespace asr {

// "int8" and its mixed forms ("int8_float32", "int8_float16", "int8_bfloat16") -> "int8";
// "float32", "float16", "bfloat16", "default", "auto" -> "float32". Throws std::runtime_error
// naming the accepted types for anything else.
std::string resolve_compute_type(const std::string& compute_type);

}  // namespace asr
