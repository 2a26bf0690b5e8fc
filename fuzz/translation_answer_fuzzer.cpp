// Bodies of the three translation services' answers, read as a request reads them. The first
// byte picks the service; the reading must end in a text or a failure kind, never a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kelvaro_pro/core/translator.h"

namespace kp = kelvaro_pro::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kServices[] = {kp::SubtitleTranslator::MYMEMORY, kp::SubtitleTranslator::LINGVA,
                                              kp::SubtitleTranslator::GOOGLE_GTX};
  const char* service = kServices[data[0] % 3];
  const std::string body(vp_fuzz::as_text(data + 1, size - 1));
  const auto [text, error] = kp::SubtitleTranslator::_read_service_answer(service, body);
  if (!error.empty() && !text.empty()) {
    std::fprintf(stderr, "translation fuzzer: a failed answer carries a text\n");
    std::abort();
  }
  return 0;
}
