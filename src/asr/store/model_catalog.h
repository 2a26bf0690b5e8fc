#pragma once
// The approximate download size of every known model, so that a size not yet on disk can show
// how big it is without asking the network (the real figure comes with the download).

#include <cstdint>
#include <string>

namespace asr {

// Bytes of faster-whisper's files for `size` (model.bin and the small files); 0 when unknown.
std::uint64_t approximate_hub_download_size(const std::string& size);
// Bytes of the OpenAI checkpoint for `size`; 0 when unknown.
std::uint64_t approximate_openai_download_size(const std::string& size);

}  // namespace asr
