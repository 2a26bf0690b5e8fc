#pragma once
// An unbounded non-negative whole number, just enough to split the whole part of any finite
// double into hours, minutes and seconds exactly and print it in decimal.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro_pro::core {

class WholeNumber {
 public:
  // The integer part of a finite value (the fraction dropped toward zero); negative values
  // and NaN give 0. An infinite value is not a whole number: the caller checks first.
  static WholeNumber from_double(double value);

  // this = this * factor.
  void multiply(std::uint32_t factor);
  // this = this / divisor; returns the remainder. divisor must not be 0.
  std::uint32_t divide(std::uint32_t divisor);

  bool is_zero() const { return limbs_.empty(); }
  // Decimal digits, left-padded with zeros to at least min_digits.
  std::string decimal(std::size_t min_digits = 1) const;

 private:
  void trim();
  std::vector<std::uint32_t> limbs_;  // little-endian base 2^32, no leading zero limbs
};

}  // namespace kelvaro_pro::core
