/*
 * Reads the JSON header at the front of the data and turns each entry into a typed view of the
 * bytes behind it, copying no tensor data. Both constructors end in parse(), which checks the
 * length prefix, then the JSON, then each tensor's type, shape and byte range, and last that no
 * ranges overlap. Each step relies on the bounds set by the one before, so their order matters.
 * find() then serves lookups by exact name.
 */
#include "asr/primitives/safetensors_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace asr {

namespace {

// The element types a Whisper checkpoint may hold; others (float64, int64, bool, ...) are
// refused by name.
bool element_type(const std::string& name, DataType& type) {
  // The match is exact and case-sensitive, and type is left untouched when nothing matches.
  static const std::pair<const char*, DataType> kTypes[] = {
      {"F32", DataType::kFloat32}, {"F16", DataType::kFloat16}, {"BF16", DataType::kBFloat16},
      {"I8", DataType::kInt8},     {"I16", DataType::kInt16},   {"I32", DataType::kInt32},
  };
  for (const auto& [n, t] : kTypes)
    if (name == n) {
      type = t;
      return true;
    }
  return false;
}

// A non-negative whole JSON number below 2^63, else false.
bool whole_number(const nlohmann::json& v, std::uint64_t& out) {
  // The parser stores non-negative integers as unsigned and negative ones as signed, so both forms
  // are handled. A number written as 2.0 is a float and is refused.
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return false;
    out = static_cast<std::uint64_t>(i);
  } else {
    return false;
  }
  // This limit lets the caller cast a dimension to int64 without changing its value.
  return out <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::int64_t SafetensorsTensor::elements() const {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

void SafetensorsFile::fail(const std::string& what) const {
  throw std::runtime_error("Arquivo safetensors inválido ou corrompido: " + path_.string() + " (" + what + ")");
}

SafetensorsFile::SafetensorsFile(const std::filesystem::path& path)
    : path_(path), file_(std::make_unique<MappedFile>(path)) {
  parse(file_->data(), file_->size());
}

// Nothing is mapped or copied here: the tensors point into the caller's memory, which must outlive
// their use. The name serves as the path in error messages.
SafetensorsFile::SafetensorsFile(const std::uint8_t* data, std::size_t size, std::string name)
    : path_(std::move(name)) {
  parse(data, size);
}

void SafetensorsFile::parse(const std::uint8_t* data, std::size_t size) {
  // Also keeps size - 8 below from wrapping around.
  if (size < 8) fail("cabeçalho incompleto");
  std::uint64_t header_bytes = 0;
  // The length is little-endian, so building it from the last byte down works on any host. Bytes
  // 10 01 followed by six zeros, in hex, give 0x0110 = 272.
  for (int i = 7; i >= 0; --i) header_bytes = (header_bytes << 8) | data[i];
  if (header_bytes > kMaxHeaderBytes) fail("cabeçalho de " + std::to_string(header_bytes) + " bytes");
  if (header_bytes > size - 8) fail("cabeçalho maior que o arquivo");
  const char* header = reinterpret_cast<const char*>(data + 8);
  // The first character may be read only because the length was just checked against the file and
  // is tested for zero first.
  if (header_bytes == 0 || header[0] != '{') fail("cabeçalho não é um objeto JSON");
  const std::uint8_t* body = data + 8 + header_bytes;
  const std::uint64_t body_bytes = size - 8 - header_bytes;

  nlohmann::json j;
  try {
    // Parsed as a bounded range, because the header has no terminating NUL and tensor bytes follow
    // it directly.
    j = nlohmann::json::parse(header, header + header_bytes);
  } catch (const nlohmann::json::exception&) {
    fail("cabeçalho não é um JSON válido");
  }
  if (!j.is_object()) fail("cabeçalho não é um objeto JSON");

  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& [name, entry] : j.items()) {
    // This key is reserved for text pairs and never becomes a tensor, so it has to be handled
    // before the dtype, shape and offset checks.
    if (name == "__metadata__") {
      if (!entry.is_object()) fail("__metadata__ não é um objeto");
      for (const auto& [key, value] : entry.items()) {
        if (!value.is_string()) fail("__metadata__[" + key + "] não é um texto");
        metadata_[key] = value.get<std::string>();
      }
      continue;
    }
    if (!entry.is_object()) fail(name + ": descrição não é um objeto");
    const auto dtype = entry.find("dtype");
    const auto shape = entry.find("shape");
    const auto offsets = entry.find("data_offsets");
    if (dtype == entry.end() || shape == entry.end() || offsets == entry.end())
      fail(name + ": faltam dtype, shape ou data_offsets");
    SafetensorsTensor t;
    if (!dtype->is_string()) fail(name + ": dtype não é um texto");
    if (!element_type(dtype->get<std::string>(), t.type))
      fail(name + ": tipo de dado " + dtype->get<std::string>() + " não suportado");
    if (!shape->is_array() || shape->size() > kMaxRank) fail(name + ": forma inválida");
    // Element count, bounded by the body so that no product can overflow.
    std::uint64_t elements = 1;
    for (const auto& d : *shape) {
      std::uint64_t n = 0;
      if (!whole_number(d, n)) fail(name + ": dimensão inválida " + d.dump());
      if (n != 0 && elements > body_bytes / n) {
        elements = body_bytes + 1;  // more than the body holds, whatever follows
      } else {
        elements *= n;
      }
      t.shape.push_back(static_cast<std::int64_t>(n));
    }
    // With begin <= end established, checking end alone against the body covers the whole range,
    // and end - begin cannot wrap.
    std::uint64_t begin = 0, end = 0;
    if (!offsets->is_array() || offsets->size() != 2 || !whole_number((*offsets)[0], begin) ||
        !whole_number((*offsets)[1], end) || begin > end)
      fail(name + ": data_offsets inválido");
    if (end > body_bytes) fail(name + ": dados além do fim do arquivo");
    const std::uint64_t size_of = data_type_size(t.type);
    // The exact match refuses both missing and surplus bytes: an F16 tensor of shape [2, 3] needs
    // 6 * 2 = 12, so offsets 100 to 112 fit and 100 to 116 do not.
    if (elements > body_bytes || elements * size_of != end - begin)
      fail(name + ": " + std::to_string(end - begin) + " bytes não correspondem à forma");
    // Offsets count from the end of the header, not from the start of the file.
    t.data = body + begin;
    t.bytes = static_cast<std::size_t>(end - begin);
    ranges.emplace_back(begin, end);
    tensors_.emplace(name, std::move(t));
  }
  // No two tensors share bytes.
  std::sort(ranges.begin(), ranges.end());
  // Sorted by start, the ranges are disjoint as soon as each begins at or after the end of its
  // neighbour, so one pass is enough. 0-8 and 8-12 pass; 0-8 and 4-12 fail. Gaps between tensors
  // are accepted.
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) fail("tensores sobrepostos");
}

// The pointer refers to the entry inside tensors_, so it must not be used after this object is
// gone.
const SafetensorsTensor* SafetensorsFile::find(const std::string& name) const {
  const auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : &it->second;
}

}  // namespace asr
