/*
 * Draws 16 random bytes, stamps the version and variant bits over them and writes them as hex. The
 * system source is tried first; if it reports failure, std::random_device fills the whole array.
 */
#include "kelvaro_pro/core/uuid.h"

#include <array>
#include <cstdint>
#include <random>

#include "platform/system_random.h"

namespace kelvaro_pro::core {

namespace {

void fill_random(std::array<std::uint8_t, 16>& bytes) {
  if (platform::fill_system_random(bytes.data(), bytes.size())) return;
  thread_local std::random_device device;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t v = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
}

}  // namespace

std::string new_uuid_hex() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  // The low four bits stay random: 0xAB becomes 0x4B, so the 13th digit is always 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace kelvaro_pro::core
