// OpenAI checkpoints (.pt): the zip archive, the pickle (read by the unpickler that runs
// nothing), every tensor checked against its storage, and the mapping onto the runtime's names.

#include <cstdint>
#include <stdexcept>

#include "asr/models/openai_checkpoint.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = vp_fuzz::scratch_dir() / "model.pt";
  vp_fuzz::write_file(path, vp_fuzz::as_text(data, size));
  try {
    (void)asr::read_openai_checkpoint_dims(path);
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {}
  try {
    const asr::OpenAiCheckpointWeights weights = asr::read_openai_checkpoint(path);
    for (const std::string& name : weights.file->names()) (void)weights.file->to_float(name);
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {}
  return 0;
}
