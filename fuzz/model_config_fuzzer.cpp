// config.json and preprocessor_config.json of a model folder, read while the folder loads: the
// input is config.json, then optionally kFileSeparator and preprocessor_config.json, placed
// beside a small synthetic multilingual model (its model.bin, vocabulary and tokenizer.json),
// so that the checks of the configuration against the weights and the vocabulary run too.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "asr/models/whisper_model.h"
#include "asr/pipeline/whisper_transcriber.h"
#include "asr/tokenizer/tokenizer.h"
#include "fuzz_support.h"
#include "synthetic_whisper_folder.h"

namespace {

std::filesystem::path model_dir() {
  static const std::filesystem::path dir = [] {
    const auto d = vp_fuzz::scratch_dir() / "model";
    asr_test::WhisperFamily family;
    family.name = "fuzz";
    family.encoder_layers = 1;
    family.decoder_layers = 1;
    family.encoder_heads = 2;
    family.decoder_heads = 2;
    family.d_model = 16;
    asr_test::write_synthetic_whisper(family, d, asr::DataType::kFloat32);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dir = model_dir();
  const auto files = vp_fuzz::split_files(vp_fuzz::as_text(data, size));
  vp_fuzz::write_file(dir / "config.json", files[0]);
  std::error_code ec;
  std::filesystem::remove(dir / "preprocessor_config.json", ec);
  if (files.size() > 1) vp_fuzz::write_file(dir / "preprocessor_config.json", files[1]);

  // WhisperTranscriber::load without reading the unchanged 51,865-token vocabulary each time.
  static const asr::Tokenizer tokenizer = asr::Tokenizer::load(dir);
  asr::ModelLoadOptions options;
  options.threads = 1;
  try {
    auto model = asr::WhisperModel::load(dir, options);
    (void)asr::WhisperTranscriber(std::move(model), tokenizer);
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {}
  return 0;
}
