#pragma once
// Long recordings made at test time: 16 kHz mono 16-bit WAV files of quiet noise, which the
// network decodes window after window without finding speech (no segment ever comes).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace vp_test {

// `seconds` of white noise about 50 dB below full scale (every window is decoded: it is well
// above the silence the transcription skips).
inline void write_quiet_noise_wav(const std::filesystem::path& path, int seconds) {
  const std::uint32_t rate = 16000;
  const std::uint32_t samples = rate * static_cast<std::uint32_t>(seconds);
  const std::uint32_t data_bytes = samples * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
  };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  std::uint32_t state = 12345;
  std::string block;
  block.reserve(2 * rate);
  for (std::uint32_t i = 0; i < samples; ++i) {
    // The sum of four uniform draws: roughly normal, about 100 steps of 32768 across.
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
      state = state * 1664525u + 1013904223u;
      sum += static_cast<int>((state >> 16) % 101) - 50;
    }
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sum));
    block.push_back(static_cast<char>(v & 0xFF));
    block.push_back(static_cast<char>(v >> 8));
    if (block.size() == block.capacity()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

}  // namespace vp_test
