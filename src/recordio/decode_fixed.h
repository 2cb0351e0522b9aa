// Numeric input fields: the grammar and value of one fixed-point field under
// decimals d and scale factor k. A pure conversion: it never allocates and
// reports failure as a status, which the read transfer turns into error 64.
#pragma once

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

// Blanks, an optional sign, then only digits and blanks: the digits as one
// integer (the caller keeps the field to 19 characters, so they fit), the
// sign, and whether any digit was written. False for any other character.
struct PlainDigits {
  std::uint64_t digits = 0;
  bool minus = false;
  bool anyDigit = false;
};

inline bool scanPlainDigits(std::string_view text, PlainDigits& plain) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  if (p != end && (*p == '-' || *p == '+')) {
    plain.minus = *p == '-';
    ++p;
  }
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      plain.digits = plain.digits * 10 + digit;
      plain.anyDigit = true;
    } else if (*p != ' ') {
      return false;
    }
  }
  return true;
}

// The tables' own fields, decoded in line by the read transfer: blanks, one
// optional sign, and digits and blanks, at most 19 characters, under a
// power of ten from 10^0 to 10^-9 (the table's d = 0 and k = 3 among them).
// The value is the one decodeFixedPoint gives: D, the integer of the
// digits, times the double nearest to 10^(-k - d), rounded to float. False
// for every other field, which decodeFixedPoint must then be asked about.
inline bool decodePlainField(std::string_view text, std::uint8_t d, std::int8_t k, DecodeResult& result) noexcept {
  static constexpr double POWERS[10] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
  const int e = -k - d;
  if (text.size() > 19 || e > 0 || e < -9) return false;
  PlainDigits plain;
  if (!scanPlainDigits(text, plain)) return false;
  const float magnitude =
      plain.digits == 0 ? 0.0f : static_cast<float>(static_cast<double>(plain.digits) * POWERS[-e]);
  // Zero keeps a minus sign only when a zero digit was written.
  result = {plain.minus && plain.anyDigit ? -magnitude : magnitude, DecodeStatus::Ok};
  return true;
}

}  // namespace recordio
