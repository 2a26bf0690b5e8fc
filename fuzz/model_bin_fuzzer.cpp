// model.bin of a CTranslate2 model folder: the header, the variables and the aliases are read
// from a mapped file, then every variable is looked up and converted as the layers do.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "asr/primitives/model_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = vp_fuzz::scratch_dir() / "model.bin";
  vp_fuzz::write_file(path, vp_fuzz::as_text(data, size));
  try {
    const asr::ModelFile file(path);
    for (const std::string& name : file.names()) {
      const asr::ModelVariable& v = file.get(name);
      (void)v.elements();
      (void)file.to_float(name);
      if (v.rank() == 0) (void)file.scalar_int(name, 0);
    }
    for (const auto& [alias, target] : file.aliases()) (void)file.find(alias);
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {}
  return 0;
}
