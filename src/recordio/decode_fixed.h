// Numeric input fields: the grammar and value of one fixed-point field under
// decimals d and scale factor k. A pure conversion: it never allocates and
// reports failure as a status, which the read transfer turns into error 64.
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

// The scan below, for the fields the in-line step of decodePlainField
// leaves to it: power is the double nearest to 10^(-k - d).
bool decodeScannedPlainField(std::string_view text, double power, DecodeResult& result) noexcept;

namespace plain_word {

constexpr std::uint64_t ONES = 0x0101010101010101;

// A field of 4 to 8 characters in the usual shape (blanks, a sign right
// before the digits, digits to the end) read as one 64-bit word: a few word
// operations classify all its characters at once and multiply-adds turn
// the digits into D; the value is D times power, rounded to float, with the
// sign. False for any other word, which the scan then reads.
[[gnu::always_inline]] inline bool decode(const char* p, std::size_t width, double power,
                                          DecodeResult& result) noexcept {
  if constexpr (std::endian::native != std::endian::little) return false;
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
  // digit (a carry out of a byte at or above 0x80 can only mark more of
  // them). The unused bytes are never digits; in a field of 8 characters
  // the first one is taken for no digit either.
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
#if defined(__SSE2__)
  // In the vector unit, one digit to a 16-bit lane, D ends in the low lane,
  // from where it converts to double at once. Up to 5 digits, each lane is
  // multiplied by its own power of ten (10^4 still fits the lane) and the
  // four sums of pairs are added up; longer fields take three rounds of
  // multiply-adds of neighbours, by 10, 100 and 10000.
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
  const double value = _mm_cvtsd_f64(_mm_cvtepi32_pd(lanes));
#else
  // The same three steps in one register: neighbouring bytes, then pairs of
  // them, then the two halves.
  std::uint64_t merged = ((digits * (10 * 256 + 1)) >> 8) & 0x00FF00FF00FF00FF;
  merged = ((merged * (100 * 65536 + 1)) >> 16) & 0x0000FFFF0000FFFF;
  merged = (merged * ((std::uint64_t{10000} << 32) + 1)) >> 32;
  const auto value = static_cast<double>(static_cast<std::int64_t>(merged));
#endif
  result = {static_cast<float>(value * power), DecodeStatus::Ok};
  return true;
}

}  // namespace plain_word

// The tables' own fields, decoded in line by the read transfer: blanks, one
// optional sign, and digits and blanks, at most 19 characters, under a
// power of ten from 10^0 to 10^-9 (the table's d = 0 and k = 3 among them).
// The value is the one decodeFixedPoint gives: D, the integer of the
// digits, times the double nearest to 10^(-k - d), rounded to float. False
// for every other field, which decodeFixedPoint must then be asked about.
// The tables' width, 5, has a copy of the word step of its own, whose
// shifts are constants.
inline bool decodePlainField(std::string_view text, std::uint8_t d, std::int8_t k, DecodeResult& result) noexcept {
  static constexpr double POWERS[10] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
  const auto scale = static_cast<unsigned>(k + d);  // -e, which must lie in 0 .. 9
  if (scale > 9) return false;
  const double power = POWERS[scale];
  const std::size_t width = text.size();
  if (width == 5) {
    if (plain_word::decode(text.data(), 5, power, result)) return true;
  } else if (width - 4 <= 4) {
    if (plain_word::decode(text.data(), width, power, result)) return true;
  }
  return decodeScannedPlainField(text, power, result);
}

}  // namespace recordio
