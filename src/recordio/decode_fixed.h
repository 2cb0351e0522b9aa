// Numeric input fields: the grammar and value of one fixed-point field under
// decimals d and scale factor k. A pure conversion: it never allocates and
// reports failure as a status, which the read transfer turns into error 64.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

enum class DecodeStatus : std::uint8_t { Ok, Invalid, Overflow };

struct DecodeResult {
  float value = 0.0f;
  DecodeStatus status = DecodeStatus::Ok;
};

// Takes a field of any length. Invalid when the text breaks the grammar;
// Overflow when the value rounds to infinity (the value then holds that
// infinity with the field's sign).
DecodeResult decodeFixedPoint(std::string_view text, std::uint8_t d, std::int8_t k) noexcept;

// The tables' own fields, decoded from their characters as one word (the
// field's first character in the lowest byte, up to 8 of them): blanks, then
// one optional sign and digits to the end of the field, right-justified as a
// table writes them. The value is the one decodeFixedPoint gives: D, the
// integer of the digits, times the double nearest to 10^(-k - d), rounded to
// float. False for every other field (blanks after or between the digits
// among them), and for a power of ten outside 10^0 .. 10^-9: decodeFixedPoint
// must then be asked.
//
// Per byte, in parallel: a blank is a byte equal to 0x20, a digit one whose
// value minus 0x30 is at most 9 (tested on the low seven bits, so that no
// carry crosses into the next byte, and on the high bit apart).
inline bool decodePlainWord(std::uint64_t word, std::size_t width, std::uint8_t d, std::int8_t k,
                            DecodeResult& result) noexcept {
  static_assert(std::endian::native == std::endian::little, "the first character is the lowest byte");
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGH = 0x80u * ONES;
  constexpr std::uint64_t LOW = 0x7Fu * ONES;
  constexpr std::uint64_t BLANKS = 0x20u * ONES;
  static constexpr double POWERS[10] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
  const int e = -k - d;
  if (width - 1 > 7 || e > 0 || e < -9) return false;
  // The field moved to end in the top byte, blanks below it.
  const auto shift = static_cast<unsigned>(8 * (8 - width));
  word = word << shift | (BLANKS >> 1) >> (63 - shift);
  const std::uint64_t blankBits = word ^ BLANKS;
  const std::uint64_t marked = (((blankBits & LOW) + LOW) | blankBits) & HIGH;  // the bytes that are not blanks
  if (marked == 0) {
    result = {0.0f, DecodeStatus::Ok};
    return true;
  }
  const int first = std::countr_zero(marked) / 8;
  const auto lead = static_cast<unsigned char>(word >> (8 * first));
  const bool minus = lead == '-';
  const int start = minus || lead == '+' ? first + 1 : first;
  if (start == 8) {
    // A sign and no digit: zero, without a sign.
    result = {0.0f, DecodeStatus::Ok};
    return true;
  }
  const std::uint64_t digitValues = word ^ (0x30u * ONES);
  const std::uint64_t notDigit = (((digitValues & LOW) + 0x76u * ONES) | digitValues) & HIGH;
  const std::uint64_t run = ~std::uint64_t{0} << (8 * start);
  if ((notDigit & run) != 0) return false;
  // Leading zeros before the digits; joined in pairs, fours and eights.
  std::uint64_t digits = digitValues & run;
  digits = (digits * 2561) >> 8;
  digits = ((digits & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  const auto value = static_cast<std::uint32_t>(((digits & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
  const float magnitude = value == 0 ? 0.0f : static_cast<float>(static_cast<double>(value) * POWERS[-e]);
  result = {minus ? -magnitude : magnitude, DecodeStatus::Ok};
  return true;
}

}  // namespace recordio
