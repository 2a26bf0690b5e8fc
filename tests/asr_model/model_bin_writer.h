#pragma once
// Writes a CTranslate2 model.bin as the converter lays it out: binary version 6, the model type
// name and revision, the variables in name order, then the aliases.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asr/primitives/model_file.h"

namespace asr_test {

class ModelBinWriter {
 public:
  ModelBinWriter(std::string model_type, std::uint32_t revision);

  // Float values stored as `type`: float32, float16 (rounded to nearest even) or int8. An int8
  // variable is quantised per row as the converter does (scale 127 / row maximum, rows of
  // rank-3 weights flattened) and gets a float32 `<name>_scale` beside it.
  void add(const std::string& name, const std::vector<std::int64_t>& shape, const std::vector<float>& values,
           asr::DataType type);
  void add_int8_scalar(const std::string& name, std::int8_t value);
  void add_int16_scalar(const std::string& name, std::int16_t value);
  void add_alias(const std::string& alias, const std::string& target);

  void save(const std::filesystem::path& path) const;

  // IEEE half of a float, rounded to nearest even (overflow to infinity).
  static std::uint16_t float_to_half(float value);

 private:
  struct Variable {
    std::vector<std::int64_t> shape;
    asr::DataType type;
    std::vector<std::uint8_t> bytes;
  };
  void put(const std::string& name, std::vector<std::int64_t> shape, asr::DataType type, const void* data,
           std::size_t bytes);

  std::string model_type_;
  std::uint32_t revision_;
  std::map<std::string, Variable> variables_;
  std::map<std::string, std::string> aliases_;
};

}  // namespace asr_test
