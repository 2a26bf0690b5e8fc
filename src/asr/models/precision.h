#pragma once
// What a loaded model computes in on the processor, and the CTranslate2 compute type names that
// text carries ("int8_float16", "auto", ...) read into it, once, where the text enters.

#include <string>

namespace asr {

enum class Precision {
  kFloat32,  // float32 weights and arithmetic
  kInt8,     // int8 weights and products, float32 elsewhere
};

inline const char* precision_name(Precision precision) { return precision == Precision::kInt8 ? "int8" : "float32"; }

// "int8" and its mixed forms ("int8_float32", "int8_float16", "int8_bfloat16") -> kInt8;
// "float32", "float16", "bfloat16", "default", "auto" -> kFloat32. Throws std::runtime_error
// naming the accepted types for anything else.
Precision parse_compute_type(const std::string& compute_type);

}  // namespace asr
