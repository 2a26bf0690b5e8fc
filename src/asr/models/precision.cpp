#include "asr/models/precision.h"

#include <stdexcept>

namespace asr {

Precision parse_compute_type(const std::string& compute_type) {
  if (compute_type == "int8" || compute_type == "int8_float32" || compute_type == "int8_float16" ||
      compute_type == "int8_bfloat16")
    return Precision::kInt8;
  if (compute_type == "float32" || compute_type == "float16" || compute_type == "bfloat16" ||
      compute_type == "default" || compute_type == "auto")
    return Precision::kFloat32;
  throw std::runtime_error("unsupported compute type '" + compute_type +
                           "' (expected int8, int8_float32, int8_float16, int8_bfloat16, "
                           "float32, float16, bfloat16, default or auto)");
}

}  // namespace asr
