// SPDX-License-Identifier: MIT
// Numeric input fields: the grammar and value of one fixed-point field under
// decimals d and scale factor k. A pure conversion: it never allocates and
// reports failure as a status, which the read transfer turns into an input
// conversion error.
// decodeFixedPoint takes any field; decodePlainField is the read transfer's
// in-line step for the tables' own fields and gives the same value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recordio {

enum class DecodeStatus : std::uint8_t { Ok, Invalid, Overflow };

// Which rule of the grammar an Invalid field breaks, at its refused byte.
enum class DecodeFault : std::uint8_t {
  None,
  Character,                // a byte that belongs to no number there
  SecondPoint,              // a point after the mantissa's point
  PointInExponent,          // a point among the exponent digits
  SecondSign,               // a sign right after the exponent's sign
  SignAfterExponentDigits,  // a sign after exponent digits
  IncompleteSpecial,        // "Inf", "Infinity" or "NaN(...)" broken off
};

struct DecodeResult {
  float value = 0.0f;
  DecodeStatus status = DecodeStatus::Ok;
  DecodeFault fault = DecodeFault::None;
  // Invalid: the offset in the field of the byte refused, or the field's
  // length (after a NUL, the NUL's offset) when it ended too soon; an offset
  // beyond MAX_REFUSED_OFFSET is given as that. Kept to 16 bits so that the
  // result stays one machine word, which the read transfer's in-line path
  // initialises for every field.
  std::uint16_t refused = 0;
};

static_assert(sizeof(DecodeResult) == 8);

inline constexpr std::uint16_t MAX_REFUSED_OFFSET = 65535;

// Takes a field of any length. Invalid when the text breaks the grammar, with
// the fault and the refused byte; Overflow when the value rounds to infinity
// (the value then holds that infinity with the field's sign).
DecodeResult decodeFixedPoint(std::string_view text, std::uint8_t d, std::int8_t k) noexcept;

// A field's value is the integer D of its mantissa digits, as a double,
// times the double nearest to 10^e, rounded to float; these are those
// powers, for both decodings.
constexpr int MIN_TABLE_EXPONENT = -47;
constexpr int MAX_TABLE_EXPONENT = 47;

// The doubles nearest to 10^-47 .. 10^47; the compiler rounds each literal.
inline constexpr double POWERS_OF_TEN[MAX_TABLE_EXPONENT - MIN_TABLE_EXPONENT + 1] = {
    1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32,
    1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16,
    1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,
    1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,
    1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,
    1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47};

constexpr double powerOfTen(std::int64_t e) noexcept { return POWERS_OF_TEN[e - MIN_TABLE_EXPONENT]; }

// The scan of a plain field (blanks, an optional sign, then only digits and
// blanks, at most 19 characters), for those the word step below leaves to
// it: power is the double nearest to 10^(-k - d). False for any other field.
bool decodeScannedPlainField(std::string_view text, double power, DecodeResult& result) noexcept;

#if defined(__SSE2__)
namespace plain_word {

constexpr std::uint64_t ONES = 0x0101010101010101;

// A field of 4 to 8 characters in the usual shape (blanks, a sign right
// before the digits, digits to the end) read as one 64-bit word: a few word
// operations classify all its characters at once and multiply-adds in the
// vector unit turn the digits into D; the value is D times power, rounded
// to float, with the sign. False for any other word, which the scan then
// reads.
[[gnu::always_inline]] inline bool decode(const char* p, std::size_t width, double power,
                                          DecodeResult& result) noexcept {
  // The characters fill the word's top bytes, the last one topmost (the
  // least significant digit); the unused low bytes stay zero. Both loads
  // lie inside the field.
  std::uint32_t head;
  std::uint32_t tail;
  std::memcpy(&head, p, 4);
  std::memcpy(&tail, p + width - 4, 4);
  const unsigned shift = 64 - 8 * static_cast<unsigned>(width);
  const std::uint64_t word = (std::uint64_t{tail} << 32) | (std::uint64_t{head} << shift);
  // A digit byte becomes its value, 0 .. 9, and every other byte something
  // above 9, so bit 7 of (value + 0x76) | value marks the bytes that are no
  // digit: the test for a byte greater than n from Sean Eron Anderson's "Bit
  // Twiddling Hacks", with n = 9 and 0x76 = 127 - 9 (a carry out of a byte
  // at or above 0x80 can only mark more of them). The unused bytes are never
  // digits; in a field of 8 characters the first one is taken for no digit
  // either.
  const std::uint64_t values = word ^ (ONES * '0');
  std::uint64_t nonDigits = ((values + ONES * 0x76) | values) & (ONES * 0x80);
  if (width == 8) nonDigits |= 0x80;
  // "bound" is 1 at the lowest bit above the last byte that is no digit:
  // the digits are the bytes above it, and the bytes below must be blanks
  // (or unused) but for a sign in the topmost. When that byte is the
  // field's last, bound is 0, and only an all-blank field passes. At most
  // 2^56 otherwise, bound times a character still fits the word.
  const std::uint64_t bound = std::uint64_t{2} << (63 ^ std::countl_zero(nonDigits));
  const std::uint64_t rest = (word ^ ((ONES * ' ') << shift)) & (bound - 1);
  if (rest != 0) {
    if (rest == ((bound * ('-' ^ ' ')) >> 8)) {
      power = -power;  // -0 too: 0 times a negative power is -0
    } else if (rest != ((bound * ('+' ^ ' ')) >> 8)) {
      return false;
    }
  }
  const std::uint64_t digits = values & (0 - bound);
  // One digit to a 16-bit lane, D ends in the low lane, from where it
  // converts to double at once. Up to 5 digits, each lane is multiplied by
  // its own power of ten (10^4 still fits the lane) and the four sums of
  // pairs are added up; longer fields take three rounds of multiply-adds of
  // neighbours, by 10, 100 and 10000.
  __m128i lanes = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(digits)), _mm_setzero_si128());
  if (width <= 5) {
    lanes = _mm_madd_epi16(lanes, _mm_set_epi16(1, 10, 100, 1000, 10000, 0, 0, 0));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x0E));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x01));
  } else {
    lanes = _mm_madd_epi16(lanes, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
    lanes = _mm_madd_epi16(_mm_packs_epi32(lanes, lanes), _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    lanes = _mm_madd_epi16(_mm_packs_epi32(lanes, lanes), _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
  }
  result = {static_cast<float>(_mm_cvtsd_f64(_mm_cvtepi32_pd(lanes)) * power), DecodeStatus::Ok};
  return true;
}

}  // namespace plain_word
#endif

// The tables' own fields, decoded in line by the read transfer: blanks, one
// optional sign, and digits and blanks, at most 19 characters, under a power
// of ten from 10^0 to 10^-9 (the table's d = 0 and k = 3 among them). The
// value is the one decodeFixedPoint gives. False for every other field,
// which decodeFixedPoint must then be asked about. Always in line: where
// a transfer's width, decimals and scale factor are constants (a planned
// walk unrolls a row's 57 fields), most of it folds away.
[[gnu::always_inline]] inline bool decodePlainField(std::string_view text, std::uint8_t d, std::int8_t k,
                                                    DecodeResult& result) noexcept {
  const auto scale = static_cast<unsigned>(k + d);  // -e, which must lie in 0 .. 9
  if (scale > 9) return false;
  const double power = POWERS_OF_TEN[-MIN_TABLE_EXPONENT - scale];
#if defined(__SSE2__)
  // The word step is kept for the whole run it saves over the scan alone
  // (bench/NOTES.md). Without SSE2, which every x86-64 processor has, the
  // scan reads every plain field.
  const std::size_t width = text.size();
  if (width - 4 <= 4 && plain_word::decode(text.data(), width, power, result)) return true;
#endif
  return decodeScannedPlainField(text, power, result);
}

}  // namespace recordio
