/*
 * Keeps a number as 32-bit limbs, lowest first, with zero as the empty vector. A double is taken
 * apart into mantissa and exponent and shifted into place; multiplying and dividing then go limb
 * by limb through 64-bit intermediates. Operations that change the limbs end by trimming, because
 * the zero test only looks for an empty vector.
 */
#include "kelvaro_pro/core/whole_number.h"

#include <algorithm>
#include <cmath>

namespace kelvaro_pro::core {

WholeNumber WholeNumber::from_double(double value) {
  WholeNumber n;
  const double whole = std::trunc(value);
  // Written as a negated comparison so that NaN, which fails every comparison, also leaves as
  // zero.
  if (!(whole >= 1.0) || std::isinf(whole)) return n;
  int exponent = 0;
  const double fraction = std::frexp(whole, &exponent);  // whole = fraction * 2^exponent, fraction in [0.5, 1)
  // 53 significant bits as an integer, then shifted by what remains of the exponent.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  // For 5.0 the fraction is 0.625 and the exponent 3, so the mantissa is 5 * 2^50, the shift is
  // -50 and the right shift gives back 5.
  int shift = exponent - 53;
  if (shift < 0) {
    mantissa >>= -shift;  // exact: whole has no fraction
    shift = 0;
  }
  // For 2^100 the shift is 48: one whole zero limb plus 16 bits.
  const std::size_t word_shift = static_cast<std::size_t>(shift) / 32;
  const unsigned bit_shift = static_cast<unsigned>(shift) % 32;
  n.limbs_.assign(word_shift, 0);
  // mantissa << bit_shift fits in 53 + 31 bits: spread it over three limbs.
  const unsigned __int128 shifted = static_cast<unsigned __int128>(mantissa) << bit_shift;
  n.limbs_.push_back(static_cast<std::uint32_t>(shifted));
  n.limbs_.push_back(static_cast<std::uint32_t>(shifted >> 32));
  n.limbs_.push_back(static_cast<std::uint32_t>(shifted >> 64));
  n.trim();
  return n;
}

void WholeNumber::multiply(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : limbs_) {
    // Cannot overflow: the largest limb times the largest factor plus the largest carry stays
    // below 2^64.
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  trim();
}

std::uint32_t WholeNumber::divide(std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (auto it = limbs_.rbegin(); it != limbs_.rend(); ++it) {
    // The remainder is smaller than the divisor, so the quotient fits in one limb.
    const std::uint64_t current = (remainder << 32) | *it;
    *it = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  trim();
  return static_cast<std::uint32_t>(remainder);
}

std::string WholeNumber::decimal(std::size_t min_digits) const {
  std::string digits;  // least significant first
  WholeNumber rest = *this;
  while (!rest.is_zero()) {
    // Each division yields nine digits, inner zeros included; the surplus zeros of the top chunk
    // are removed after the loop.
    std::uint32_t chunk = rest.divide(1000000000u);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits.empty()) digits = "0";
  // The digits are still reversed here, so appending pads on the left: 7 with two digits becomes
  // "70", then "07".
  if (digits.size() < min_digits) digits.append(min_digits - digits.size(), '0');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void WholeNumber::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

}  // namespace kelvaro_pro::core
