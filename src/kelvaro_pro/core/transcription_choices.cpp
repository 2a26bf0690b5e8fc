/*
 * Maps the names of engines, devices, compute types and export formats to enum values and back.
 * One table per type serves both directions, through find_value for parsing and find_name for
 * naming, so a new enumerator needs a row in its table. Engines, devices and compute types are
 * matched exactly, while export formats are lowered first and read as a list.
 */
#include "kelvaro_pro/core/transcription_choices.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace kelvaro_pro::core {

namespace {

// N has to equal the number of rows. A larger N still compiles and leaves rows with an empty name,
// which would make empty text parse as a value.
template <typename T, std::size_t N>
using NameTable = std::array<std::pair<T, std::string_view>, N>;

constexpr NameTable<Engine, 2> kEngines{{
    {Engine::kFasterWhisper, "faster-whisper"},
    {Engine::kOpenAiWhisper, "openai-whisper"},
}};

constexpr NameTable<Device, 3> kDevices{{
    {Device::kAuto, "auto"},
    {Device::kCpu, "cpu"},
    {Device::kCuda, "cuda"},
}};

// In the order the runtime's refusal lists them.
constexpr NameTable<ComputeType, 9> kComputeTypes{{
    {ComputeType::kInt8, "int8"},
    {ComputeType::kInt8Float32, "int8_float32"},
    {ComputeType::kInt8Float16, "int8_float16"},
    {ComputeType::kInt8BFloat16, "int8_bfloat16"},
    {ComputeType::kFloat32, "float32"},
    {ComputeType::kFloat16, "float16"},
    {ComputeType::kBFloat16, "bfloat16"},
    {ComputeType::kDefault, "default"},
    {ComputeType::kAuto, "auto"},
}};

// Names have to be in lower case, because parse_export_formats lowers its input before searching
// here.
constexpr NameTable<ExportFormat, 6> kFormats{{
    {ExportFormat::kTxt, "txt"},
    {ExportFormat::kDocx, "docx"},
    {ExportFormat::kPdf, "pdf"},
    {ExportFormat::kSrt, "srt"},
    {ExportFormat::kVtt, "vtt"},
    {ExportFormat::kJson, "json"},
}};

// The pointer leads into the table passed in, so it stays valid only as long as that table; the
// tables here are constants that live for the whole program.
template <typename T, std::size_t N>
const T* find_value(const NameTable<T, N>& table, std::string_view text) {
  for (const auto& [value, name] : table)
    if (name == text) return &value;
  return nullptr;
}

template <typename T, std::size_t N>
std::string_view find_name(const NameTable<T, N>& table, T value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  // A value without a row gives an empty view rather than an error.
  return {};
}

// Changes only the ASCII letters A to Z, whatever the locale: "DOCX" becomes "docx", while the
// bytes of accented UTF-8 letters stay as they are.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

}  // namespace

Engine parse_engine(std::string_view text) {
  if (const Engine* found = find_value(kEngines, text)) return *found;
  throw std::invalid_argument("Motor de transcrição inválido: " + std::string(text));
}

std::string_view engine_name(Engine engine) { return find_name(kEngines, engine); }

Device parse_device(std::string_view text) {
  if (const Device* found = find_value(kDevices, text)) return *found;
  throw std::invalid_argument("Dispositivo inválido: " + std::string(text));
}

std::string_view device_name(Device device) { return find_name(kDevices, device); }

ComputeType parse_compute_type(std::string_view text) {
  if (const ComputeType* found = find_value(kComputeTypes, text)) return *found;
  std::string expected;
  for (std::size_t i = 0; i < kComputeTypes.size(); ++i) {
    // Puts " or " before the last name and ", " before the others, so the list ends in "default or
    // auto".
    if (i > 0) expected += i + 1 == kComputeTypes.size() ? " or " : ", ";
    expected += kComputeTypes[i].second;
  }
  throw std::runtime_error("unsupported compute type '" + std::string(text) + "' (expected " + expected + ")");
}

std::string_view compute_type_name(ComputeType compute_type) { return find_name(kComputeTypes, compute_type); }

bool is_int8(ComputeType compute_type) {
  return compute_type == ComputeType::kInt8 || compute_type == ComputeType::kInt8Float32 ||
         compute_type == ComputeType::kInt8Float16 || compute_type == ComputeType::kInt8BFloat16;
}

// Unknown names are collected and reported together after the loop, so one message covers them
// all. An empty list gives an empty result without an error.
std::vector<ExportFormat> parse_export_formats(const std::vector<std::string>& names) {
  std::vector<ExportFormat> formats;
  std::vector<std::string> unknown;
  for (const auto& name : names) {
    const std::string lower = lower_ascii(name);
    if (const ExportFormat* found = find_value(kFormats, lower)) {
      // Keeps the order of first appearance, which is the order documents are written in: "PDF",
      // "txt", "pdf" gives pdf, txt.
      if (std::find(formats.begin(), formats.end(), *found) == formats.end()) formats.push_back(*found);
    } else if (std::find(unknown.begin(), unknown.end(), lower) == unknown.end()) {
      unknown.push_back(lower);
    }
  }
  if (!unknown.empty()) {
    std::sort(unknown.begin(), unknown.end());
    std::string message = "Formatos não suportados: ";
    for (std::size_t i = 0; i < unknown.size(); ++i) message += (i ? ", " : "") + unknown[i];
    throw std::invalid_argument(message);
  }
  return formats;
}

std::string_view export_format_name(ExportFormat format) { return find_name(kFormats, format); }

}  // namespace kelvaro_pro::core
