#pragma once
// The choices of a transcription as types: the back-end, the device, the compute type and the
// export formats. Text becomes one of these once, where it enters (a settings value, a project's
// configuration, a command-line flag); from there on only the types travel.

#include <string>
#include <string_view>
#include <vector>

namespace kelvaro_pro::core {

// The speech-recognition back-end.
enum class Engine {
  kFasterWhisper,  // "faster-whisper": CTranslate2-format model folders
  kOpenAiWhisper,  // "openai-whisper": OpenAI checkpoints
};

// Where the model runs. A request may ask for kAuto; a resolved device is kCpu or kCuda.
enum class Device {
  kAuto,  // "auto": CUDA when a device is available, else the processor
  kCpu,   // "cpu"
  kCuda,  // "cuda"
};

// The numeric precision, by its CTranslate2 name. Only the "faster-whisper" back-end uses it.
enum class ComputeType {
  kDefault,       // "default"
  kAuto,          // "auto"
  kInt8,          // "int8"
  kInt8Float32,   // "int8_float32"
  kInt8Float16,   // "int8_float16"
  kInt8BFloat16,  // "int8_bfloat16"
  kFloat32,       // "float32"
  kFloat16,       // "float16"
  kBFloat16,      // "bfloat16"
};

// An output document written beside the media file; the name is also the file's extension.
enum class ExportFormat {
  kTxt,   // "txt"
  kDocx,  // "docx"
  kPdf,   // "pdf"
  kSrt,   // "srt"
  kVtt,   // "vtt"
  kJson,  // "json"
};

// Exact, case-sensitive names. Throws std::invalid_argument
// "Motor de transcrição inválido: {text}" for any other text.
Engine parse_engine(std::string_view text);
std::string_view engine_name(Engine engine);

// Exact, case-sensitive names. Throws std::invalid_argument "Dispositivo inválido: {text}".
Device parse_device(std::string_view text);
std::string_view device_name(Device device);

// Exact, case-sensitive names. Throws std::runtime_error "unsupported compute type '{text}'
// (expected ...)", the speech runtime's own refusal of a name it does not know.
ComputeType parse_compute_type(std::string_view text);
std::string_view compute_type_name(ComputeType compute_type);
// True for "int8" and its mixed forms.
bool is_int8(ComputeType compute_type);

// Names in any case; a repeated format counts once, the first time. Throws
// std::invalid_argument "Formatos não suportados: {names}" (the unknown names in lower case,
// sorted, joined by ", ") when any name is not a format.
std::vector<ExportFormat> parse_export_formats(const std::vector<std::string>& names);
std::string_view export_format_name(ExportFormat format);

}  // namespace kelvaro_pro::core
