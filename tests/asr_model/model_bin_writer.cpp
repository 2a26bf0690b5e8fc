/*
 * Gathers named variables and aliases in memory, then writes them out as one binary model file.
 * Float input is converted to its storage type on the way in, scalars are taken as they are, and
 * both end in put(), which stores the bytes under their name. Nothing reaches the disk before
 * save(), which walks the two maps in key order, so the order of the add calls does not affect the
 * file.
 */
#include "model_bin_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace asr_test {

namespace {

void put_u16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void put_u32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

// The length includes the terminating NUL and must fit 16 bits, so a string can have at most 65534
// characters.
void put_string(std::ofstream& out, const std::string& s) {
  put_u16(out, static_cast<std::uint16_t>(s.size() + 1));
  out.write(s.c_str(), static_cast<std::streamsize>(s.size() + 1));
}

}  // namespace

ModelBinWriter::ModelBinWriter(std::string model_type, std::uint32_t revision)
    : model_type_(std::move(model_type)), revision_(revision) {}

// Sets the sign aside and sorts the magnitude by its bit pattern, which orders like the value
// itself, from infinity and NaN down to subnormals. 1.0f has exponent 127, rebiased to 15, and
// gives 0x3C00.
std::uint16_t ModelBinWriter::float_to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t abs = bits & 0x7FFFFFFFu;
  // Infinity keeps an empty mantissa; a NaN gets one mantissa bit set so that it does not turn
  // into infinity.
  if (abs >= 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7C00u | (abs > 0x7F800000u ? 0x200u : 0u));
  // The bound is 65520, halfway between 65504 and 65536; the tie already goes to infinity.
  if (abs >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // rounds past 65504
  if (abs < 0x38800000u) {
    // Subnormal half (or zero): the value in units of 2^-24, rounded to nearest even.
    const float magnitude = std::bit_cast<float>(abs);
    // A value just under 2^-14 can round up to 1024, or 0x400, which is exactly the smallest
    // normal half, so no special case is needed.
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(magnitude * 16777216.0f)));
  }
  std::uint32_t mantissa = abs & 0x7FFFFFu;
  std::uint32_t exponent = (abs >> 23) - 127 + 15;
  std::uint32_t half = (exponent << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFu;
  // The 13 dropped bits are compared with half a unit, 0x1000, and a tie rounds up only from an
  // odd result. 1 + 3 * 2^-11 gives 0x3C01 with a tie and becomes 0x3C02. Just under 2.0, 0x3FFF
  // carries to 0x4000, which is 2.0.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent
  return static_cast<std::uint16_t>(sign | half);
}

// Copies the bytes, so callers may pass local buffers. A name used before is replaced.
void ModelBinWriter::put(const std::string& name, std::vector<std::int64_t> shape, asr::DataType type, const void* data,
                         std::size_t bytes) {
  Variable v{std::move(shape), type, {}};
  const auto* p = static_cast<const std::uint8_t*>(data);
  v.bytes.assign(p, p + bytes);
  variables_[name] = std::move(v);
}

// Both errors are thrown before anything is stored. An empty shape has a product of 1 and so needs
// exactly one value.
void ModelBinWriter::add(const std::string& name, const std::vector<std::int64_t>& shape,
                         const std::vector<float>& values, asr::DataType type) {
  std::int64_t count = 1;
  for (const auto d : shape) count *= d;
  if (count != static_cast<std::int64_t>(values.size()))
    throw std::invalid_argument("ModelBinWriter: " + name + " has " + std::to_string(values.size()) +
                                " values for its shape");
  switch (type) {
    case asr::DataType::kFloat32: put(name, shape, type, values.data(), values.size() * sizeof(float)); return;
    case asr::DataType::kFloat16: {
      std::vector<std::uint16_t> half(values.size());
      std::transform(values.begin(), values.end(), half.begin(), float_to_half);
      put(name, shape, type, half.data(), half.size() * sizeof(std::uint16_t));
      return;
    }
    case asr::DataType::kInt8: {
      const std::int64_t rows = shape.empty() ? 1 : shape[0];
      // A first dimension of zero gives no columns instead of a division by zero.
      const std::int64_t cols = rows == 0 ? 0 : count / rows;
      std::vector<std::int8_t> q(values.size());
      std::vector<float> scale(static_cast<std::size_t>(rows));
      for (std::int64_t r = 0; r < rows; ++r) {
        const float* row = values.data() + r * cols;
        float amax = 0;
        for (std::int64_t c = 0; c < cols; ++c) amax = std::max(amax, std::fabs(row[c]));
        // A row of zeros gets scale 1. For {0.5, -2} the scale is 63.5 and the stored values are
        // 32 and -127.
        const float s = 127.0f / (amax == 0 ? 127.0f : amax);
        scale[static_cast<std::size_t>(r)] = s;
        for (std::int64_t c = 0; c < cols; ++c)
          q[static_cast<std::size_t>(r * cols + c)] = static_cast<std::int8_t>(std::nearbyint(row[c] * s));
      }
      put(name, shape, type, q.data(), q.size());
      put(name + "_scale", {rows}, asr::DataType::kFloat32, scale.data(), scale.size() * sizeof(float));
      return;
    }
    default: throw std::invalid_argument("ModelBinWriter: unsupported storage type for " + name);
  }
}

// Stores the value unscaled with rank 0; going through add() as int8 would scale it and create a
// `_scale` variable.
void ModelBinWriter::add_int8_scalar(const std::string& name, std::int8_t value) {
  put(name, {}, asr::DataType::kInt8, &value, 1);
}

void ModelBinWriter::add_int16_scalar(const std::string& name, std::int16_t value) {
  put(name, {}, asr::DataType::kInt16, &value, 2);
}

// The target is not looked up, so it may be added later.
void ModelBinWriter::add_alias(const std::string& alias, const std::string& target) { aliases_[alias] = target; }

void ModelBinWriter::save(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  put_u32(out, 6);
  put_string(out, model_type_);
  put_u32(out, revision_);
  // The `_scale` variables are entries of their own and are already in this count.
  put_u32(out, static_cast<std::uint32_t>(variables_.size()));
  for (const auto& [name, v] : variables_) {
    put_string(out, name);
    out.put(static_cast<char>(v.shape.size()));
    for (const auto d : v.shape) put_u32(out, static_cast<std::uint32_t>(d));
    out.put(static_cast<char>(v.type));
    put_u32(out, static_cast<std::uint32_t>(v.bytes.size()));
    out.write(reinterpret_cast<const char*>(v.bytes.data()), static_cast<std::streamsize>(v.bytes.size()));
  }
  put_u32(out, static_cast<std::uint32_t>(aliases_.size()));
  for (const auto& [alias, target] : aliases_) {
    put_string(out, alias);
    put_string(out, target);
  }
  // Stream errors persist, so one check covers the failures reported by any write above.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace asr_test
