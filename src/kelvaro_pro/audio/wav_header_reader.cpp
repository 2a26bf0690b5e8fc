#include "kelvaro_pro/audio/wav_header_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kelvaro_pro::audio {
namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t FORMAT_PCM = 0x0001;
constexpr std::uint16_t FORMAT_IEEE_FLOAT = 0x0003;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

}  // namespace

double WavHeaderInfo::duration_sec() const {
  if (frame_rate == 0) return 0.0;
  return static_cast<double>(frame_count) / static_cast<double>(frame_rate);
}

WavHeaderInfo WavHeaderReader::read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Não foi possível abrir o WAV " + path.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  const auto file_size = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error("Não foi possível ler o tamanho do WAV: " + ec.message());

  std::array<unsigned char, 12> riff{};
  if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
      std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error("Cabeçalho WAV inválido (sem RIFF/WAVE)");
  }

  WavHeaderInfo info;
  bool have_format = false;
  std::uint64_t offset = riff.size();
  while (true) {
    std::array<unsigned char, 8> chunk{};
    if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
      throw std::runtime_error("Cabeçalho WAV inválido (sem bloco de dados)");
    }
    offset += chunk.size();
    const std::uint32_t size = le32(chunk.data() + 4);
    if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
      if (size < 16) throw std::runtime_error("Cabeçalho WAV inválido (bloco fmt curto)");
      std::array<unsigned char, 16> fmt{};
      if (!in.read(reinterpret_cast<char*>(fmt.data()), fmt.size())) {
        throw std::runtime_error("Cabeçalho WAV inválido (bloco fmt incompleto)");
      }
      const std::uint16_t tag = le16(fmt.data());
      if (tag != FORMAT_PCM && tag != FORMAT_IEEE_FLOAT && tag != FORMAT_EXTENSIBLE) {
        throw std::runtime_error("Formato WAV não suportado (" + std::to_string(tag) + ")");
      }
      info.format_tag = tag;
      info.channels = le16(fmt.data() + 2);
      info.frame_rate = le32(fmt.data() + 4);
      info.block_align = le16(fmt.data() + 12);
      info.bits_per_sample = le16(fmt.data() + 14);
      if (info.channels == 0 || info.frame_rate == 0 || info.block_align == 0) {
        throw std::runtime_error("Cabeçalho WAV inválido (formato vazio)");
      }
      have_format = true;
    } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
      if (!have_format) throw std::runtime_error("Cabeçalho WAV inválido (dados antes do formato)");
      const std::uint64_t available = file_size > offset ? file_size - offset : 0;
      const std::uint64_t data_size = std::min<std::uint64_t>(size, available);
      info.frame_count = data_size / info.block_align;
      info.data_offset = offset;
      return info;
    }
    // Chunks are padded to an even size.
    const std::uint64_t skip = static_cast<std::uint64_t>(size) + (size & 1u);
    offset += skip;
    if (offset > file_size) throw std::runtime_error("Cabeçalho WAV inválido (bloco truncado)");
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) throw std::runtime_error("Cabeçalho WAV inválido (bloco truncado)");
  }
}

}  // namespace kelvaro_pro::audio
