#include "asr/primitives/zip_archive.h"

#include <cstring>
#include <stdexcept>

namespace asr {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kEndOfDirectory64 = 0x06064b50;
constexpr std::uint32_t kLocator64 = 0x07064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kMaxComment = 0xFFFF;

template <typename T>
T read_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// True when [offset, offset + length) lies inside [0, size).
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace

void ZipArchive::fail(const std::string& why) const {
  throw std::runtime_error("Arquivo de checkpoint inválido ou corrompido: " + what_ + " (" + why + ")");
}

ZipArchive::ZipArchive(const std::uint8_t* bytes, std::size_t size, std::string what)
    : bytes_(bytes), size_(size), what_(std::move(what)) {
  if (size_ < kEndOfDirectorySize) fail("arquivo curto demais para um zip");
  // The end-of-directory record sits in the last 22 + 65535 bytes.
  std::size_t eocd = size_;
  const std::size_t lowest = size_ >= kEndOfDirectorySize + kMaxComment ? size_ - kEndOfDirectorySize - kMaxComment : 0;
  for (std::size_t p = size_ - kEndOfDirectorySize + 1; p-- > lowest;) {
    if (read_le<std::uint32_t>(bytes_ + p) == kEndOfDirectory) {
      eocd = p;
      break;
    }
  }
  if (eocd == size_) fail("fim do diretório do zip não encontrado (arquivo truncado?)");

  std::uint64_t count = read_le<std::uint16_t>(bytes_ + eocd + 10);
  std::uint64_t dir_size = read_le<std::uint32_t>(bytes_ + eocd + 12);
  std::uint64_t dir_offset = read_le<std::uint32_t>(bytes_ + eocd + 16);
  if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
    // Zip64: a locator just before the record points at the 64-bit record.
    if (eocd < 20 || read_le<std::uint32_t>(bytes_ + eocd - 20) != kLocator64) fail("registro zip64 ausente");
    const auto rec = read_le<std::uint64_t>(bytes_ + eocd - 20 + 8);
    if (!inside(rec, 56, size_) || read_le<std::uint32_t>(bytes_ + rec) != kEndOfDirectory64)
      fail("registro zip64 fora do arquivo");
    count = read_le<std::uint64_t>(bytes_ + rec + 32);
    dir_size = read_le<std::uint64_t>(bytes_ + rec + 40);
    dir_offset = read_le<std::uint64_t>(bytes_ + rec + 48);
  }
  if (!inside(dir_offset, dir_size, size_)) fail("diretório do zip fora do arquivo");
  // Every directory entry takes at least 46 bytes: a count beyond that is a lie.
  if (count > dir_size / 46) fail("número de entradas do zip incompatível com o diretório");
  entries_.reserve(static_cast<std::size_t>(count));

  std::uint64_t p = dir_offset;
  const std::uint64_t end = dir_offset + dir_size;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!inside(p, 46, end) || read_le<std::uint32_t>(bytes_ + p) != kDirectoryEntry)
      fail("entrada do diretório do zip ilegível");
    ZipEntry e;
    e.method = read_le<std::uint16_t>(bytes_ + p + 10);
    std::uint64_t compressed = read_le<std::uint32_t>(bytes_ + p + 20);
    std::uint64_t plain = read_le<std::uint32_t>(bytes_ + p + 24);
    const std::uint16_t name_len = read_le<std::uint16_t>(bytes_ + p + 28);
    const std::uint16_t extra_len = read_le<std::uint16_t>(bytes_ + p + 30);
    const std::uint16_t comment_len = read_le<std::uint16_t>(bytes_ + p + 32);
    std::uint64_t local = read_le<std::uint32_t>(bytes_ + p + 42);
    const std::uint64_t record = 46ull + name_len + extra_len + comment_len;
    if (!inside(p, record, end)) fail("entrada do diretório do zip truncada");
    e.name.assign(reinterpret_cast<const char*>(bytes_ + p + 46), name_len);
    // Zip64 extra field: the 64-bit values, in this order, of those fields that are saturated.
    const std::uint8_t* extra = bytes_ + p + 46 + name_len;
    for (std::size_t x = 0; x + 4 <= extra_len;) {
      const auto id = read_le<std::uint16_t>(extra + x);
      const auto len = read_le<std::uint16_t>(extra + x + 2);
      if (x + 4 + len > extra_len) fail("campo extra do zip truncado em " + e.name);
      if (id == 0x0001) {
        std::size_t q = x + 4;
        auto take = [&](std::uint64_t& field) {
          if (field != 0xFFFFFFFF) return;
          if (q + 8 > x + 4 + len) fail("campo zip64 incompleto em " + e.name);
          field = read_le<std::uint64_t>(extra + q);
          q += 8;
        };
        take(plain);
        take(compressed);
        take(local);
      }
      x += 4 + len;
    }
    e.size = plain;
    e.compressed_size = compressed;
    if (!inside(local, 30, size_) || read_le<std::uint32_t>(bytes_ + local) != kLocalHeader)
      fail("cabeçalho local ausente para " + e.name);
    const std::uint64_t header =
        30ull + read_le<std::uint16_t>(bytes_ + local + 26) + read_le<std::uint16_t>(bytes_ + local + 28);
    e.data_offset = local + header;
    if (!inside(e.data_offset, e.compressed_size, size_))
      fail("dados de " + e.name + " além do fim do arquivo (arquivo truncado?)");
    if (e.method == 0 && e.size != e.compressed_size) fail("tamanhos inconsistentes em " + e.name);
    entries_.push_back(std::move(e));
    p += record;
  }
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

std::string_view ZipArchive::data(const ZipEntry& entry) const {
  if (entry.method != 0) fail(entry.name + " está comprimido (método " + std::to_string(entry.method) + ")");
  return {reinterpret_cast<const char*>(bytes_ + entry.data_offset), static_cast<std::size_t>(entry.size)};
}

}  // namespace asr
