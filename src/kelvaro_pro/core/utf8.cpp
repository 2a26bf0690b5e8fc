/*
 * Converts between UTF-8 bytes and code points, one sequence at a time. The decoder first has the
 * length check validate the whole sequence, then gathers the payload bits without testing any
 * range again. A caller can walk a string by adding the returned length to the index, which must
 * be below the string's size on entry.
 */
#include "kelvaro_pro/core/utf8.h"

namespace kelvaro_pro::core {

std::size_t utf8_sequence_length(std::string_view s, std::size_t i, const char** reason) {
  const char* ignored = nullptr;
  if (reason == nullptr) reason = &ignored;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Only the second byte's range depends on the lead byte. Narrowing it rejects overlong forms,
  // surrogates and values above U+10FFFF: E0 9F BF fails because 9F is below A0, and ED A0 80
  // (U+D800) because A0 is above 9F.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, so they fall to the last branch together with stray
  // continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *reason = "byte inicial inválido";
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      *reason = "fim inesperado dos dados";
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) {
      *reason = "byte de continuação inválido";
      return 0;
    }
  }
  return need + 1;
}

char32_t decode_utf8_at(std::string_view s, std::size_t i, std::size_t* length) {
  const std::size_t n = utf8_sequence_length(s, i);
  *length = n == 0 ? 1 : n;
  const auto b0 = static_cast<unsigned char>(s[i]);
  switch (n) {
    case 0: return 0xFFFD;
    case 1: return b0;
    default: break;
  }
  // Indexed by sequence length. For E2 82 AC the lead leaves 0x2, then the loop gives 0x82 and
  // finally 0x20AC.
  static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t cp = b0 & kLeadMask[n];
  for (std::size_t k = 1; k < n; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  return cp;
}

// No branch checks the value, so cp must be a code point that UTF-8 may carry, not a surrogate.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace kelvaro_pro::core
