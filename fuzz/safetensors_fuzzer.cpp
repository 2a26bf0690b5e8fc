// A transformers Whisper folder's weights: the input is model.safetensors, then optionally
// kFileSeparator and config.json (else a fixed config.json of the smallest sizes). The header is
// read and every tensor converted; then the folder is read as the runtime reads it (names mapped
// onto its layers, shapes checked against config.json, the query/key/value pieces joined) and
// every variable converted.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/models/transformers_checkpoint.h"
#include "asr/primitives/safetensors_file.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kConfig =
    R"({"model_type": "whisper", "d_model": 4, "num_mel_bins": 2, "vocab_size": 6, "max_source_positions": 2,
        "max_target_positions": 2, "encoder_layers": 1, "decoder_layers": 1, "encoder_attention_heads": 2,
        "decoder_attention_heads": 2, "encoder_ffn_dim": 8, "decoder_ffn_dim": 8})";
constexpr const char* kGeneration = R"({"suppress_tokens": [1], "begin_suppress_tokens": [2]})";

void convert_all(const asr::ModelVariable& v) {
  std::vector<float> out(static_cast<std::size_t>(v.elements()));
  v.to_float(0, out.size(), out.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dir = vp_fuzz::scratch_dir() / "transformers";
  std::filesystem::create_directories(dir);
  const auto files = vp_fuzz::split_files(vp_fuzz::as_text(data, size));
  vp_fuzz::write_file(dir / "model.safetensors", files[0]);
  vp_fuzz::write_file(dir / "config.json", files.size() > 1 ? files[1] : std::string_view(kConfig));
  vp_fuzz::write_file(dir / "generation_config.json", kGeneration);
  try {
    const asr::SafetensorsFile file(dir / "model.safetensors");
    for (const auto& [name, t] : file.tensors()) {
      // Bounded by the file's size, which the reader checked every range against.
      convert_all({name, t.shape, t.type, t.data, t.bytes, {}});
    }
  } catch (const std::runtime_error&) {}
  try {
    const auto weights = asr::read_transformers_whisper(dir);
    for (const std::string& name : weights.file->names()) convert_all(weights.file->get(name));
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {}
  return 0;
}
