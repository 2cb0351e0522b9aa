// SPDX-License-Identifier: MIT
// Fixed-point output fields.
//
// A digit source finds the exactly rounded magnitude; one layout step, the
// only place the field rules live (sign, width, asterisks, the optional
// "0"), then writes the field from it. The split is {fmt}'s, whose float
// writer keeps its digit sources apart from one padding and layout step.
//
// There are two sources:
//  - the scaled integer, for the merged table's kind of field (k = 0, at
//    most 8 decimals, a magnitude that rounds below 10): the value times
//    10^d rounded to an integer in the double unit, one digit before the
//    point;
//  - the decimal text from std::to_chars on the double holding the value (a
//    float converts to double exactly), which rounds the exact binary value,
//    ties to even, for every other field. A scale factor k only moves the
//    decimal point, so rounding value * 10^k to d decimals is rounding value
//    to d + k decimals; for d + k < 0 (rounding left of the units digit,
//    which to_chars cannot do) the exact expansion from to_chars is rounded
//    here by hand.
// The scaled integer is kept for the whole run it saves over to_chars alone
// (bench/NOTES.md).
// Nothing is allocated; the digit buffers live on the stack.
#include "recordio/conversion/format_fixed.h"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace recordio {
namespace {

void fill(char* out, std::int32_t count, char c) noexcept {
  if (count > 0) std::memset(out, c, static_cast<std::size_t>(count));
}

// Writes the field for a finite value from its rounded magnitude, which
// Digits holds: integerDigits(), the count of digits before the point (a
// magnitude below 1 has one, its "0"); belowOne(); writeFraction(end), which
// writes the point and the d decimals ending just before end; and
// writeInteger(end), which writes the digits before the point. Both return
// where they start.
template <class Digits>
void layOut(bool negative, const Digits& digits, int d, std::int32_t w, char* out) noexcept {
  const int text = digits.integerDigits() + 1 + d;
  if (text < w) {
    // A column to spare before the text: it holds the sign, or a blank like
    // every column before it. Most fields begin with 1 to 3 blanks: one
    // store lays down four, and the text goes over them.
    const int column = w - text - 1;
    if (w >= 4) std::memset(out, ' ', 4);
    digits.writeInteger(digits.writeFraction(out + w));
    out[column] = negative ? '-' : ' ';
    if (w < 4 || column > 4) fill(out, column, ' ');
    return;
  }
  // No column to spare. A sign, or a text one column too wide, still fits
  // where the "0" of a magnitude below 1 can go: before decimals it is
  // optional, the first thing dropped when room runs out.
  const int over = text + (negative ? 1 : 0) - w;
  const bool dropZero = over == 1 && d > 0 && digits.belowOne();
  if (over > 0 && !dropZero) {
    fill(out, w, '*');
    return;
  }
  // The sign and the text now fill the field exactly, so a sign goes in
  // its first column. (That is the column before the text's first digit,
  // but written there, the compiler cannot see that it lies in the field:
  // that needs the link between the digits' count and the sign above.)
  char* p = digits.writeFraction(out + w);
  if (!dropZero) digits.writeInteger(p);
  if (negative) out[0] = '-';
}

// 10^0 to 10^9.
constexpr auto INTEGER_POWERS_OF_TEN = [] {
  std::array<std::uint32_t, 10> powers{};
  std::uint32_t p = 1;
  for (auto& power : powers) {
    power = p;
    p *= 10;  // wraps once, after the last entry
  }
  return powers;
}();

// "00" to "99".
constexpr auto DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// ".000" to ".999", one 4-character word each, the point first.
constexpr auto POINT_AND_THREE_DIGITS = [] {
  std::array<std::array<char, 4>, 1000> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = {'.', static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10),
                static_cast<char>('0' + i % 10)};
  }
  return words;
}();

// Writes the point and the Count decimal digits of value (below 10^Count)
// ending just before p, and returns where the point is. Three digits at a
// time from the right, each group with a point in front of it that the next
// group to the left writes over; a lone digit or pair goes last.
template <int Count>
char* putPointAndDecimals(char* p, std::uint32_t value) noexcept {
  if constexpr (Count > 3) {
    std::memcpy(p - 4, POINT_AND_THREE_DIGITS[value % 1000].data(), 4);
    return putPointAndDecimals<Count - 3>(p - 3, value / 1000);
  } else if constexpr (Count == 3) {
    std::memcpy(p - 4, POINT_AND_THREE_DIGITS[value].data(), 4);
    return p - 4;
  } else if constexpr (Count == 2) {
    std::memcpy(p - 2, &DIGIT_PAIRS[static_cast<std::size_t>(value) * 2], 2);
    p[-3] = '.';
    return p - 3;
  } else if constexpr (Count == 1) {
    p[-1] = static_cast<char>('0' + value);
    p[-2] = '.';
    return p - 2;
  } else {
    p[-1] = '.';
    return p - 1;
  }
}

// The scaled-integer source: round(|value| * 10^d), ties to even, found in
// the double unit. |value| = m * 2^e with m < 2^24, and 10^d = 5^d * 2^d with
// 5^d < 2^19 for d <= 8, so the product's significand m * 5^d fits 53 bits
// and the product is exact. Below 2^52, adding 2^52 rounds it to an integer
// held in the low bits of the sum, to nearest, ties to even, since this code
// runs in the default rounding mode (it leaves the floating-point
// environment alone, so it may assume it). The same sum tells whether the
// value is one for this source: NaN, the infinities and magnitudes that
// round to 10 or more fail the comparison.
static_assert(std::numeric_limits<double>::is_iec559 &&
              std::numeric_limits<double>::round_style == std::round_to_nearest);
static_assert(FLT_EVAL_METHOD == 0, "the sum must be rounded to double, not to a wider type");
constexpr double TWO_POW_52 = 0x1p52;

template <int D>
class ScaledDigits {
 public:
  // scaled below 10^(D+1) <= 10^9: one digit before the point.
  explicit ScaledDigits(std::uint32_t scaled) noexcept : whole_(scaled / UNIT), decimals_(scaled - whole_ * UNIT) {}
  static constexpr int integerDigits() noexcept { return 1; }
  bool belowOne() const noexcept { return whole_ == 0; }
  char* writeFraction(char* end) const noexcept { return putPointAndDecimals<D>(end, decimals_); }
  char* writeInteger(char* end) const noexcept {
    end[-1] = static_cast<char>('0' + whole_);
    return end - 1;
  }

 private:
  static constexpr std::uint32_t UNIT = INTEGER_POWERS_OF_TEN[D];
  std::uint32_t whole_;
  std::uint32_t decimals_;
};

// The decimal-text source: n integer digits without leading zeros (a lone
// "0" below 1), then the d decimals.
class DigitText {
 public:
  DigitText(const char* digits, int n, int d) noexcept : digits_(digits), n_(n), d_(d) {}
  int integerDigits() const noexcept { return n_; }
  bool belowOne() const noexcept { return n_ == 1 && digits_[0] == '0'; }
  char* writeFraction(char* end) const noexcept {
    end -= d_;
    std::memcpy(end, digits_ + n_, static_cast<std::size_t>(d_));
    *--end = '.';
    return end;
  }
  char* writeInteger(char* end) const noexcept {
    end -= n_;
    std::memcpy(end, digits_, static_cast<std::size_t>(n_));
    return end;
  }

 private:
  const char* digits_;
  int n_;
  int d_;
};

// Largest text to_chars produces: 39 integer digits of FLT_MAX, a point, and
// up to 255 + 127 decimals.
constexpr int DIGIT_CAPACITY = 448;
// Most zeros that can stand before the first digit: the "0" before the
// point and up to 127 after it, where a scale factor moves the point left.
constexpr int LEADING_ZEROS = 128;

void rightJustify(const char* text, int len, std::int32_t w, char* out) noexcept {
  fill(out, w - len, ' ');
  std::memcpy(out + (w - len), text, static_cast<std::size_t>(len));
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

// NaN, the infinities and every value the scaled integer does not take.
void formatGeneral(std::uint32_t bits, std::int32_t w, std::uint8_t d, std::int8_t k, char* out) noexcept {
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
  const double magnitude = static_cast<double>(std::bit_cast<float>(magnitudeBits));
  const int precision = d + k;

  // The rounded magnitude's digits, of which the last d are the decimals,
  // and how many stand before the point; room in front for zeros.
  char buffer[LEADING_ZEROS + DIGIT_CAPACITY];
  char* digits = buffer + LEADING_ZEROS;
  char text[DIGIT_CAPACITY];
  int len;
  int intDigits;
  if (precision >= 0) {
    const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, precision).ptr;
    // Drop the point: the digits are then the same, and k moves the point.
    const int textLen = static_cast<int>(end - text);
    const int intLen = precision > 0 ? textLen - 1 - precision : textLen;
    std::memcpy(digits, text, static_cast<std::size_t>(intLen));
    std::memcpy(digits + intLen, text + intLen + 1, static_cast<std::size_t>(precision));
    len = intLen + precision;
    intDigits = intLen + k;
  } else {
    // The value is a multiple of 2^exponent, so -exponent decimals hold it
    // exactly: no rounding by to_chars.
    const int biased = static_cast<int>(magnitudeBits >> 23);
    const int exponent = biased == 0 ? -149 : biased - 150;
    const int exactDecimals = exponent < 0 ? -exponent : 0;
    const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, exactDecimals).ptr;
    len = roundLeftOfPoint(text, end, -precision, digits);
    intDigits = len - d;
  }
  // The integer part loses its leading zeros but for a lone "0"; a
  // magnitude whose digits all stand after the point gains zeros in front of
  // them, and that "0".
  while (intDigits > 1 && *digits == '0') {
    ++digits;
    --intDigits;
  }
  if (intDigits < 1) {
    digits -= 1 - intDigits;
    std::memset(digits, '0', static_cast<std::size_t>(1 - intDigits));
    intDigits = 1;
  }
  layOut(negative, DigitText(digits, intDigits, d), d, w, out);
}

// The field for k = 0 and D decimals: the scaled integer where it takes the
// value, the decimal text otherwise.
template <int D>
void formatScaled(float value, std::int32_t w, char* out) noexcept {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const double sum = std::fabs(static_cast<double>(value)) * static_cast<double>(INTEGER_POWERS_OF_TEN[D]) + TWO_POW_52;
  if (!(sum < TWO_POW_52 + static_cast<double>(INTEGER_POWERS_OF_TEN[D + 1]))) return formatGeneral(bits, w, D, 0, out);
  const auto scaled = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(sum));
  // A negative value keeps its "-" even when it rounds to zero; -0 has none.
  const bool negative = bits > 0x80000000u;
  layOut(negative, ScaledDigits<D>(scaled), D, w, out);
}

}  // namespace

void formatFixed(float value, std::int32_t w, std::uint8_t d, std::int8_t k, char* out) noexcept {
  if (k == 0) {
    switch (d) {
      case 0:
        return formatScaled<0>(value, w, out);
      case 1:
        return formatScaled<1>(value, w, out);
      case 2:
        return formatScaled<2>(value, w, out);
      case 3:
        return formatScaled<3>(value, w, out);
      case 4:
        return formatScaled<4>(value, w, out);
      case 5:
        return formatScaled<5>(value, w, out);
      case 6:
        return formatScaled<6>(value, w, out);
      case 7:
        return formatScaled<7>(value, w, out);
      case 8:
        return formatScaled<8>(value, w, out);
      default:
        break;
    }
  }
  formatGeneral(std::bit_cast<std::uint32_t>(value), w, d, k, out);
}

}  // namespace recordio
