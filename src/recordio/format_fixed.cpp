// Fixed-point output fields.
//
// Every route below first finds the exactly rounded magnitude, as decimal
// digits of which the last d are the decimals, and then applies the field
// rules (sign, width, asterisks, the optional "0").
//
// The digits come from one of four exact sources:
//  - the small route, for the merged table's fields (k = 0, at most 8
//    decimals, one integer digit, a field at most 3 characters wider than
//    it needs): the value times 10^d, rounded to an integer by one double
//    addition, split at the point by a division by the constant 10^d, and
//    stored in a few words from the right end of the field;
//  - the scaled-integer route, for the other fields with k = 0, at most 9
//    decimals and values below 2^34: the value m * 2^e scaled by 10^d in a
//    64-bit integer, rounded on the bits shifted out, ties to even, and laid
//    out straight from that integer, split at the point by a division by the
//    constant 10^d (one layout per d, so no division instruction is left)
//    and written two digits at a time;
//  - std::to_chars on the double holding the value (a float converts to
//    double exactly), which rounds the exact binary value, ties to even;
//    a scale factor k only moves the decimal point, so rounding value * 10^k
//    to d decimals is rounding value to d + k decimals;
//  - for d + k < 0 (rounding left of the units digit, which to_chars cannot
//    do), the exact expansion from to_chars, rounded here by hand.
// Nothing is allocated; the digit buffer lives on the stack.
#include "recordio/format_fixed.h"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace recordio {
namespace {

// Largest text any route produces: 39 integer digits of FLT_MAX, moved 127
// places by k, a point, and up to 255 + 127 decimals from to_chars.
constexpr int kDigitCapacity = 448;

// The counts are mostly below 4, for which a call costs more than a store
// or two (and a plain loop would be turned back into the call).
void fill(char* out, std::int32_t count, char c) noexcept {
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  if (count < 4) {
    if (count & 2) {
      const auto two = static_cast<std::uint16_t>(0x0101u * static_cast<unsigned char>(c));
      std::memcpy(out + (count & 1), &two, 2);
    }
    if (count & 1) *out = c;
  } else if (count <= 8) {
    const std::uint32_t four = 0x01010101u * static_cast<unsigned char>(c);
    std::memcpy(out, &four, 4);
    std::memcpy(out + n - 4, &four, 4);
  } else {
    std::memset(out, c, n);
  }
}

// Right-justifies text (of length len) in a field of w characters.
void rightJustify(const char* text, int len, std::int32_t w, char* out) noexcept {
  fill(out, w - len, ' ');
  std::memcpy(out + (w - len), text, static_cast<std::size_t>(len));
}

// digits[0..len) is the rounded magnitude; the first intDigits of them stand
// before the point (intDigits may be zero or negative: then the decimals begin
// with -intDigits zeros), and len - intDigits == d.
void layOut(bool negative, const char* digits, int len, int intDigits, std::int32_t w, int d,
            char* out) noexcept {
  // Leading zeros of the integer part are not written.
  int skip = 0;
  while (skip < intDigits && digits[skip] == '0') ++skip;
  const int n = intDigits > skip ? intDigits - skip : 0;

  // K: the digits, the point, the decimals, the sign, and the "0" that a
  // field without integer digits or decimals must still show.
  const int required = n + 1 + d + (negative ? 1 : 0) + (n == 0 && d == 0 ? 1 : 0);
  if (required > w) {
    fill(out, w, '*');
    return;
  }
  const bool optionalZero = n == 0 && d > 0 && w >= required + 1;
  const int total = required + (optionalZero ? 1 : 0);

  fill(out, w - total, ' ');
  char* p = out + (w - total);
  if (negative) *p++ = '-';
  if (n == 0 && (d == 0 || optionalZero)) *p++ = '0';
  std::memcpy(p, digits + skip, static_cast<std::size_t>(n));
  p += n;
  *p++ = '.';
  if (intDigits < 0) {
    std::memset(p, '0', static_cast<std::size_t>(-intDigits));
    p += -intDigits;
    std::memcpy(p, digits, static_cast<std::size_t>(len));
  } else {
    std::memcpy(p, digits + intDigits, static_cast<std::size_t>(len - intDigits));
  }
}

// 10^0 to 10^19, the powers of ten that fit 64 bits.
constexpr int kPow10Count = 20;
constexpr auto kPow10 = [] {
  std::array<std::uint64_t, kPow10Count> powers{};
  std::uint64_t p = 1;
  for (auto& power : powers) {
    power = p;
    p *= 10;  // wraps once, after the last entry
  }
  return powers;
}();
constexpr int kFastMaxDecimals = 9;  // formatWide has one layout for each d up to it
// m < 2^24 and 10^9 < 2^30, so m * 10^d < 2^54: shifted left by at most 10 it
// still fits 64 bits.
constexpr int kFastMaxExponent = 10;

// |value| = mantissa * 2^exponent, exactly.
struct BinaryParts {
  std::uint64_t mantissa;
  int exponent;
};

constexpr BinaryParts splitFinite(std::uint32_t bits) noexcept {
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000u, biased - 150};
}

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the count lowest decimal digits of value ending just before p;
// returns the new start. The decimals of the scaled-integer route are below
// 10^9, so 32-bit arithmetic does.
template <int Count>
char* putDigits(char* p, std::uint32_t value) noexcept {
  for (int i = 0; i + 2 <= Count; i += 2, value /= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(value % 100) * 2], 2);
  }
  if constexpr (Count % 2 != 0) *--p = static_cast<char>('0' + value % 10);
  return p;
}

// Writes the digits of value (at least 1) ending just before p.
char* putInteger(char* p, std::uint64_t value) noexcept {
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(value % 100) * 2], 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(value) * 2], 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  return p;
}

int digitCount(std::uint64_t value) noexcept {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// The point and the decimals of the merged table's 2 and 3 decimal fields,
// for every value of the decimals, as the last 4 characters of a field:
// ".ddd", or "?.dd" whose first character the layout writes over.
template <int D>
constexpr auto kPointAndDecimals = [] {
  static_assert(D == 2 || D == 3);
  std::array<std::array<char, 4>, kPow10[D]> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::size_t digits = i;
    for (int at = 3; at > 3 - D; --at, digits /= 10) texts[i][static_cast<std::size_t>(at)] = static_cast<char>('0' + digits % 10);
    texts[i][static_cast<std::size_t>(3 - D)] = '.';
    if (D == 2) texts[i][0] = ' ';
  }
  return texts;
}();

// The field rules of layOut() for the scaled-integer route, written
// from the right end of the field without a digit buffer.
template <int D>
void layOutScaled(bool negative, std::uint64_t scaled, std::int32_t w, char* out) noexcept {
  constexpr std::uint64_t unit = kPow10[D];
  const std::uint64_t whole = scaled / unit;
  const int n = whole == 0 ? 0 : digitCount(whole);  // digits before the point
  const int required = n + 1 + D + (negative ? 1 : 0) + (n == 0 && D == 0 ? 1 : 0);
  if (required > w) {
    fill(out, w, '*');
    return;
  }
  char* p;
  if constexpr (D == 2 || D == 3) {
    // Fields of 4 characters or more take the point and decimals as one word.
    if (w >= 4) {
      std::memcpy(out + w - 4, kPointAndDecimals<D>[scaled - whole * unit].data(), 4);
      p = out + w - (D + 1);
    } else {
      p = putDigits<D>(out + w, static_cast<std::uint32_t>(scaled - whole * unit));
      *--p = '.';
    }
  } else {
    p = putDigits<D>(out + w, static_cast<std::uint32_t>(scaled - whole * unit));
    *--p = '.';
  }
  if (n != 0) {
    p = putInteger(p, whole);
  } else if (D == 0 || w >= required + 1) {
    *--p = '0';
  }
  if (negative) *--p = '-';
  fill(out, static_cast<std::int32_t>(p - out), ' ');
}

// round(|value| * 10^d) for the scaled-integer route, ties to even.
constexpr std::uint64_t scaledRounded(BinaryParts parts, int d) noexcept {
  const std::uint64_t scaled = parts.mantissa * kPow10[d];
  if (parts.exponent >= 0) return scaled << parts.exponent;
  const int shift = -parts.exponent;
  // scaled < 2^54 lies below half of 2^shift: it rounds to zero, never a tie.
  if (shift >= 64) return 0;
  const std::uint64_t kept = scaled >> shift;
  const std::uint64_t dropped = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = dropped > half || (dropped == half && (kept & 1) != 0);
  return kept + (up ? 1 : 0);
}

// Rounds the exact expansion "I.F" in text to a multiple of 10^places
// (places >= 1), ties to even, and leaves the integer quotient's digits in
// digits; returns their count.
int roundLeftOfPoint(const char* text, const char* end, int places, char* digits) noexcept {
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<std::size_t>(end - text)));
  const char* intEnd = point != nullptr ? point : end;
  const int intLen = static_cast<int>(intEnd - text);
  const int keptLen = intLen - places;
  if (keptLen < 0) {
    // The value is below 10^(places - 1), less than half the unit.
    digits[0] = '0';
    return 1;
  }
  digits[0] = '0';  // room for a carry out of the top digit
  std::memcpy(digits + 1, text, static_cast<std::size_t>(keptLen));
  const char first = text[keptLen];
  bool restNonZero = false;
  for (const char* q = text + keptLen + 1; q < end && !restNonZero; ++q) {
    restNonZero = *q != '0' && *q != '.';
  }
  const bool lastOdd = keptLen > 0 && ((text[keptLen - 1] - '0') & 1) != 0;
  const bool up = first > '5' || (first == '5' && (restNonZero || lastOdd));
  if (up) {
    int i = keptLen;
    while (digits[i] == '9') digits[i--] = '0';
    ++digits[i];
  }
  return keptLen + 1;
}

// NaN, the infinities and every value off the other routes.
[[gnu::noinline]] void formatGeneral(std::uint32_t bits, std::int32_t w, std::uint8_t d, std::int8_t k,
                                     char* out) noexcept {
  const bool signBit = (bits >> 31) != 0;
  const std::uint32_t magnitudeBits = bits & 0x7FFFFFFFu;

  if (magnitudeBits > 0x7F800000u) {
    // NaN carries no sign, whatever its sign bit.
    if (w < 3) fill(out, w, '*');
    else rightJustify("NaN", 3, w, out);
    return;
  }
  if (magnitudeBits == 0x7F800000u) {
    const int s = signBit ? 1 : 0;
    const char* text = signBit ? "-Infinity" : "Infinity";
    if (w >= 8 + s) rightJustify(text, 8 + s, w, out);
    else if (w >= 3 + s) rightJustify(text, 3 + s, w, out);
    else fill(out, w, '*');
    return;
  }

  // A negative value keeps its "-" even when it rounds to zero; -0 has none.
  const bool negative = signBit && magnitudeBits != 0;
  const int decimals = d;
  const BinaryParts parts = splitFinite(bits);

  char digits[kDigitCapacity];
  const double magnitude = static_cast<double>(std::bit_cast<float>(magnitudeBits));
  const int precision = decimals + k;
  if (precision >= 0) {
    char text[kDigitCapacity];
    const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, precision).ptr;
    // Drop the point: the digits are then the same, and k moves the point.
    const int textLen = static_cast<int>(end - text);
    const int intLen = precision > 0 ? textLen - 1 - precision : textLen;
    std::memcpy(digits, text, static_cast<std::size_t>(intLen));
    std::memcpy(digits + intLen, text + intLen + 1, static_cast<std::size_t>(precision));
    layOut(negative, digits, intLen + precision, intLen + k, w, decimals, out);
    return;
  }

  // Enough decimals to hold the binary value exactly: no rounding by to_chars.
  const int exactDecimals = parts.exponent < 0 ? -parts.exponent : 0;
  char text[kDigitCapacity];
  const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, exactDecimals).ptr;
  const int len = roundLeftOfPoint(text, end, -precision, digits);
  layOut(negative, digits, len, len - decimals, w, decimals, out);
}

// Every field the small route does not take: the scaled-integer route, or
// the general one. It takes formatFixed's arguments as they are, so that
// formatFixed reaches it with a bare jump. NaN and the infinities never take
// the scaled-integer route: their biased exponent of 255 gives an exponent of
// 105.
[[gnu::noinline]] void formatWide(float value, std::int32_t w, std::uint8_t d, std::int8_t k, char* out) noexcept {
  if (w <= 0) return;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const BinaryParts parts = splitFinite(bits);
  if (k == 0 && d <= kFastMaxDecimals && parts.exponent <= kFastMaxExponent) {
    // A negative value keeps its "-" even when it rounds to zero; -0 has none.
    const bool negative = (bits >> 31) != 0 && (bits & 0x7FFFFFFFu) != 0;
    const std::uint64_t scaled = scaledRounded(parts, d);
    switch (d) {
      case 0: return layOutScaled<0>(negative, scaled, w, out);
      case 1: return layOutScaled<1>(negative, scaled, w, out);
      case 2: return layOutScaled<2>(negative, scaled, w, out);
      case 3: return layOutScaled<3>(negative, scaled, w, out);
      case 4: return layOutScaled<4>(negative, scaled, w, out);
      case 5: return layOutScaled<5>(negative, scaled, w, out);
      case 6: return layOutScaled<6>(negative, scaled, w, out);
      case 7: return layOutScaled<7>(negative, scaled, w, out);
      case 8: return layOutScaled<8>(negative, scaled, w, out);
      default: return layOutScaled<9>(negative, scaled, w, out);
    }
  }
  formatGeneral(bits, w, d, k, out);
}

// The small route: k = 0, at most 8 decimals, a magnitude that rounds below
// 10 (one integer digit, or the "0"), and a field from the sign's width to 3
// characters more, which is how the merged table looks.
//
// round(magnitude * 10^D), ties to even, is found in the double unit: the
// product is exact for every float (m * 10^D < 2^51), and below 2^52 adding
// 2^52 rounds it to an integer in the low bits of the sum, to nearest, ties
// to even, since this code runs in the default rounding mode (it leaves the
// floating-point environment alone, so it may assume it). The same sum tells
// whether the value is one for the route: NaN, the infinities and values
// that round to 10 or more fail the comparison.
static_assert(std::numeric_limits<double>::is_iec559 &&
              std::numeric_limits<double>::round_style == std::round_to_nearest);
static_assert(FLT_EVAL_METHOD == 0, "the sum must be rounded to double, not to a wider type");
constexpr double kTwoPow52 = 0x1p52;

// Writes the point and the D decimals of frac (below 10^D) ending just before
// end, right to left. A word may also cover the character before the point;
// the caller writes that one afterwards.
template <int D>
void putPointAndDecimals(char* end, std::uint32_t frac) noexcept {
  if constexpr (D == 0) {
    end[-1] = '.';
  } else if constexpr (D == 1) {
    end[-2] = '.';
    end[-1] = static_cast<char>('0' + frac);
  } else if constexpr (D == 2 || D == 3) {
    std::memcpy(end - 4, kPointAndDecimals<D>[frac].data(), 4);
  } else {
    std::memcpy(end - 2, &kDigitPairs[static_cast<std::size_t>(frac % 100) * 2], 2);
    putPointAndDecimals<D - 2>(end - 2, frac / 100);
  }
}

// scaled / 10^D for scaled below 10^(D+1). For few decimals a 32-bit
// multiply and shift do (checked here for every such value); the compiler's
// own division by the constant needs 64 bits.
template <int D>
struct SmallQuotient {
  static constexpr std::uint32_t kUnit = static_cast<std::uint32_t>(kPow10[D]);
  static constexpr bool exact(std::uint32_t multiplier, int shift) {
    for (std::uint32_t q = 0; q < 10 * kUnit; ++q) {
      const std::uint64_t product = std::uint64_t{q} * multiplier;
      if (product >> 32 != 0 || (product >> shift) != q / kUnit) return false;
    }
    return true;
  }
  // The smallest shift whose rounded-up multiplier is exact, or 0 for none;
  // only tried up to 3 decimals, where checking every value is quick.
  static constexpr int kShift = [] {
    if (D == 0 || D > 3) return 0;
    for (int shift = 1; shift < 32; ++shift) {
      const auto multiplier = static_cast<std::uint32_t>(((std::uint64_t{1} << shift) + kUnit - 1) / kUnit);
      if (exact(multiplier, shift)) return shift;
    }
    return 0;
  }();
  static constexpr std::uint32_t kMultiplier =
      kShift == 0 ? 0 : static_cast<std::uint32_t>(((std::uint64_t{1} << kShift) + kUnit - 1) / kUnit);
  static std::uint32_t of(std::uint32_t scaled) noexcept {
    if constexpr (kShift == 0) return scaled / kUnit;
    else return (scaled * kMultiplier) >> kShift;
  }
};
static_assert(SmallQuotient<2>::kShift != 0 && SmallQuotient<3>::kShift != 0);

// " 0.00000" as a word: the last 8 characters of a 5-decimal field of zero,
// common in the merged table, whose digits are dear. The blank is the sign's.
constexpr std::uint64_t kBlankZero5 = [] {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = i == 0 ? ' ' : i == 2 ? '.' : '0';
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
  }
  return word;
}();

// The field [blanks][sign]digit.decimals in a field of D + 3 to D + 6
// characters (4 to 7 for D = 0): blanks on the first four characters first,
// then the rest over them from the right. Returns false, having written
// nothing, when the value or the width is not one for it.
template <int D>
bool formatSmall(float value, std::int32_t w, char* out) noexcept {
  constexpr int minWidth = D + 3 > 4 ? D + 3 : 4;
  const auto slack = static_cast<std::uint32_t>(w - minWidth);
  if (slack > 3u) return false;
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const double sum = static_cast<double>(std::fabs(value)) * static_cast<double>(kPow10[D]) + kTwoPow52;
  if (!(sum < kTwoPow52 + static_cast<double>(kPow10[D + 1]))) return false;
  // Below 10^(D+1) <= 10^9: the low 32 bits hold it.
  const auto scaled = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(sum));
  // A negative value keeps its "-" even when it rounds to zero; -0 has none.
  const bool negative = bits > 0x80000000u;
  char* const field = out + slack + (minWidth - (D + 3));  // the sign's place
  std::memcpy(out, "    ", 4);
  if constexpr (D == 5) {
    if (scaled == 0) {
      const std::uint64_t word = kBlankZero5 | (negative ? '-' : ' ');
      std::memcpy(field, &word, 8);
      return true;
    }
  }
  const char sign = negative ? '-' : ' ';
  const std::uint32_t whole = SmallQuotient<D>::of(scaled);
  putPointAndDecimals<D>(field + D + 3, scaled - whole * static_cast<std::uint32_t>(kPow10[D]));
  // With room for the sign there is room for the "0" before the point.
  field[1] = static_cast<char>('0' + whole);
  field[0] = sign;
  return true;
}

}  // namespace

// The small route is tried first, before anything the others need is set up.
// The decimals of the merged table (3, 5, 2, by how often they come) are
// tested before the jump on d.
void formatFixed(float value, std::int32_t w, std::uint8_t d, std::int8_t k, char* out) noexcept {
  if (k == 0) {
    if (d == 3) {
      if (formatSmall<3>(value, w, out)) return;
    } else if (d == 5) {
      if (formatSmall<5>(value, w, out)) return;
    } else if (d == 2) {
      if (formatSmall<2>(value, w, out)) return;
    } else {
      switch (d) {
        case 0: if (formatSmall<0>(value, w, out)) return; break;
        case 1: if (formatSmall<1>(value, w, out)) return; break;
        case 4: if (formatSmall<4>(value, w, out)) return; break;
        case 6: if (formatSmall<6>(value, w, out)) return; break;
        case 7: if (formatSmall<7>(value, w, out)) return; break;
        case 8: if (formatSmall<8>(value, w, out)) return; break;
        default: break;
      }
    }
  }
  formatWide(value, w, d, k, out);
}

}  // namespace recordio
