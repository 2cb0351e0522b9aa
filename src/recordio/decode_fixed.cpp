// Numeric input fields. The field is scanned once, left to right; its value
// is the integer D of all mantissa digits converted to double, times the
// double nearest to 10^e, and that double product rounded to float. The
// product is rounded twice on purpose (to double, then to float): that is
// this system's value of a field, and at rare near-ties it differs from a
// correctly rounded decimal conversion.
//
// Short fields, with at most 19 significant digits and e inside the power
// table, take the direct path: D fits a uint64, whose conversion to double
// the hardware rounds to nearest. Every other field goes through a small
// big integer on the stack, so a field of any width decodes without integer
// overflow, allocation or a wrong last bit.
#include "recordio/decode_fixed.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace recordio {
namespace {

constexpr int MIN_TABLE_EXPONENT = -47;
constexpr int MAX_TABLE_EXPONENT = 47;

// The doubles nearest to 10^-47 .. 10^47; the compiler rounds each literal.
constexpr double POWERS_OF_TEN[MAX_TABLE_EXPONENT - MIN_TABLE_EXPONENT + 1] = {
    1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36,
    1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24,
    1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12,
    1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,
    1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
    1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,
    1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,
    1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47};

constexpr double powerOfTen(std::int64_t e) noexcept { return POWERS_OF_TEN[e - MIN_TABLE_EXPONENT]; }

// Up to 19 digits always fit a uint64 (10^19 - 1 < 2^64).
constexpr std::int64_t DIRECT_DIGITS = 19;

// Exponent digits stop accumulating here; any larger exponent already means
// zero or overflow for every field that fits in memory.
constexpr std::int64_t EXPONENT_CAP = 1'000'000'000'000'000;

// D of 310 or more digits is at least 10^309, above the largest double.
constexpr std::int64_t MAX_FINITE_DIGITS = 309;

// Digits kept exactly below the table; later ones count only as "nonzero or
// not". Every midpoint between two doubles that the clamped mantissa can
// reach has fewer than 100 significant digits, so 320 decide the rounding.
constexpr std::int64_t KEPT_DIGITS = 320;

// Extra quotient bits in the division below the table, so that D' * 2^70 has
// at least 66 integer bits and its rounding to 53 is decided by whole bits.
constexpr int QUOTIENT_SHIFT = 70;

constexpr std::uint32_t SMALL_POWERS_OF_TEN[10] = {1,      10,      100,      1000,      10000,
                                                   100000, 1000000, 10000000, 100000000, 1000000000};

constexpr float INFINITE = std::numeric_limits<float>::infinity();

bool isLeadingWhiteSpace(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isExponentLetter(unsigned char c) noexcept {
  const unsigned char lower = c | 0x20;
  return lower == 'e' || lower == 'd' || lower == 'q';
}

const char* skipSpaces(const char* p, const char* end) noexcept {
  while (p != end && *p == ' ') ++p;
  return p;
}

// An unsigned integer of up to 38 32-bit limbs (enough for 320 digits shifted
// by 70 bits), least significant limb first.
class SmallBigInt {
 public:
  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) noexcept {
    std::uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void shiftLeft(int bits) noexcept {
    const int words = bits / 32;
    const int rest = bits % 32;
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (int i = 0; i < size_; ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = (limb << rest) | carry;
        carry = limb >> (32 - rest);
      }
      if (carry != 0) limbs_[size_++] = carry;
    }
    if (words != 0 && size_ != 0) {
      for (int i = size_ - 1; i >= 0; --i) limbs_[i + words] = limbs_[i];
      for (int i = 0; i < words; ++i) limbs_[i] = 0;
      size_ += words;
    }
  }

  // Replaces the value by its quotient; returns whether the remainder is nonzero.
  bool divide(std::uint32_t divisor) noexcept {
    std::uint64_t remainder = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    while (size_ != 0 && limbs_[size_ - 1] == 0) --size_;
    return remainder != 0;
  }

  // The value (nonzero), with "sticky" standing for a nonzero fraction below
  // its last bit, rounded to the nearest double (ties to even) and scaled by
  // 2^scale.
  double toDouble(bool sticky, int scale) const noexcept {
    const int length = 32 * (size_ - 1) + (32 - std::countl_zero(limbs_[size_ - 1]));
    std::uint64_t top;  // the leading 64 bits, bit 63 set
    if (length <= 64) {
      top = (limb(0) | (limb(1) << 32)) << (64 - length);
    } else {
      const int low = length - 64;
      const int word = low / 32;
      const int shift = low % 32;
      const std::uint64_t pair = limb(word) | (limb(word + 1) << 32);
      top = shift == 0 ? pair : (pair >> shift) | (limb(word + 2) << (64 - shift));
      for (int i = 0; i < word && !sticky; ++i) sticky = limbs_[i] != 0;
      if (shift != 0 && (limbs_[word] & ((std::uint32_t{1} << shift) - 1)) != 0) sticky = true;
    }
    std::uint64_t mantissa = top >> 11;
    const std::uint64_t dropped = top & 0x7FF;
    if (dropped > 0x400 || (dropped == 0x400 && (sticky || (mantissa & 1) != 0))) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), length - 53 + scale);
  }

 private:
  std::uint64_t limb(int i) const noexcept { return i < size_ ? limbs_[i] : 0; }

  std::uint32_t limbs_[38] = {};
  int size_ = 0;
};

// Loads the significant digits of the mantissa [begin, end) (spaces and the
// point are skipped there), at most "limit" of them exactly; returns whether
// a later digit is nonzero.
bool loadDigits(const char* begin, const char* end, std::int64_t limit, SmallBigInt& value) noexcept {
  std::int64_t kept = 0;
  std::uint32_t chunk = 0;
  int chunkDigits = 0;
  bool sticky = false;
  for (const char* p = begin; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) continue;
    if (kept == 0 && digit == 0) continue;
    if (kept == limit) {
      sticky = sticky || digit != 0;
      continue;
    }
    ++kept;
    chunk = chunk * 10 + digit;
    if (++chunkDigits == 9) {
      value.multiplyAdd(SMALL_POWERS_OF_TEN[9], chunk);
      chunk = 0;
      chunkDigits = 0;
    }
  }
  if (chunkDigits != 0) value.multiplyAdd(SMALL_POWERS_OF_TEN[chunkDigits], chunk);
  return sticky;
}

// The magnitude of a field whose D has "digits" significant digits (at least
// one) or whose exponent e lies outside the table; infinity means overflow.
//
// Outside the table: above it, any nonzero D gives at least 10^48, which is
// an overflow. Below it the value can still be in float range when D is long
// (1 followed by 60 zeros, E-100, is 10^-40), so the exponent is clamped to
// -47 and the surplus moves into the mantissa: D' = D / 10^(-47 - e) is
// rounded to the nearest double and multiplied by the table's 10^-47. Where
// D' is an integer this is exactly the value of the same number written as
// D'E-47; elsewhere it is the same computation on the double nearest to D'.
// Fields whose D' lies below 10 (so the product is below 10^-46 and rounds
// to zero) or at or above 10^86 (so it overflows) are settled without it.
float slowMagnitude(const char* begin, const char* end, std::int64_t digits, std::int64_t e) noexcept {
  if (e > MAX_TABLE_EXPONENT) return INFINITE;
  SmallBigInt value;
  if (e >= MIN_TABLE_EXPONENT) {
    if (digits > MAX_FINITE_DIGITS) return INFINITE;
    loadDigits(begin, end, digits, value);
    return static_cast<float>(value.toDouble(false, 0) * powerOfTen(e));
  }
  if (digits + e <= MIN_TABLE_EXPONENT + 1) return 0.0f;
  if (digits + e >= 40) return INFINITE;
  bool sticky = loadDigits(begin, end, KEPT_DIGITS, value);
  const std::int64_t dropped = digits > KEPT_DIGITS ? digits - KEPT_DIGITS : 0;
  // Between the bounds above, 1 <= divisorDigits <= KEPT_DIGITS - 2.
  auto divisorDigits = static_cast<int>(MIN_TABLE_EXPONENT - e - dropped);
  value.shiftLeft(QUOTIENT_SHIFT);
  for (; divisorDigits >= 9; divisorDigits -= 9) sticky = value.divide(SMALL_POWERS_OF_TEN[9]) || sticky;
  if (divisorDigits != 0) sticky = value.divide(SMALL_POWERS_OF_TEN[divisorDigits]) || sticky;
  const double clamped = value.toDouble(sticky, -QUOTIENT_SHIFT);
  return static_cast<float>(clamped * powerOfTen(MIN_TABLE_EXPONENT));
}

bool matchWord(const char*& p, const char* end, const char* lowerWord) noexcept {
  for (; *lowerWord != '\0'; ++lowerWord, ++p) {
    p = skipSpaces(p, end);
    if (p == end || (static_cast<unsigned char>(*p) | 0x20) != static_cast<unsigned char>(*lowerWord)) {
      return false;
    }
  }
  return true;
}

bool isNanTailCharacter(unsigned char c) noexcept {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

// "Inf", "Infinity" or "NaN" with an optional "(tail)", starting at p, which
// holds an i or n of either case. Spaces are ignored as everywhere after the
// sign, except inside the parentheses.
DecodeResult decodeSpecial(const char* p, const char* end, bool minus, bool plus) noexcept {
  constexpr DecodeResult invalid{0.0f, DecodeStatus::Invalid};
  DecodeResult result;
  if ((static_cast<unsigned char>(*p) | 0x20) == 'i') {
    if (!matchWord(p, end, "inf")) return invalid;
    p = skipSpaces(p, end);
    if (p != end && (static_cast<unsigned char>(*p) | 0x20) == 'i' && !matchWord(p, end, "inity")) return invalid;
    result.value = minus ? -INFINITE : INFINITE;
  } else {
    if (!matchWord(p, end, "nan")) return invalid;
    p = skipSpaces(p, end);
    if (p != end && *p == '(') {
      for (++p; p != end && isNanTailCharacter(static_cast<unsigned char>(*p)); ++p) {
      }
      if (p == end || *p != ')') return invalid;
      ++p;
    }
    // A quiet NaN, payload zero; its sign bit is clear only for "+NaN".
    result.value = std::bit_cast<float>(plus ? std::uint32_t{0x7FC00000} : std::uint32_t{0xFFC00000});
  }
  if (skipSpaces(p, end) != end) return invalid;
  return result;
}

// The tables' own fields: blanks, an optional sign, digits and blanks only,
// short enough that the digits fit a uint64. Anything else, a NUL included,
// is left to the general scan; so is a decimal exponent outside the table.
bool decodePlainDigits(std::string_view text, std::uint8_t d, std::int8_t k, DecodeResult& result) noexcept {
  PlainDigits plain;
  if (!scanPlainDigits(text, plain)) return false;
  const std::uint64_t digits = plain.digits;
  const bool minus = plain.minus;
  const bool anyDigit = plain.anyDigit;
  const int e = -k - d;
  if (e < MIN_TABLE_EXPONENT || e > MAX_TABLE_EXPONENT) return false;
  float magnitude = 0.0f;
  if (digits != 0) {
    magnitude = static_cast<float>(static_cast<double>(digits) * powerOfTen(e));
    if (magnitude == INFINITE) {
      result = {minus ? -INFINITE : INFINITE, DecodeStatus::Overflow};
      return true;
    }
  }
  // Zero keeps a minus sign only when a zero digit was written.
  result = {minus && anyDigit ? -magnitude : magnitude, DecodeStatus::Ok};
  return true;
}

// Every field that is not plain digits.
[[gnu::noinline]] DecodeResult decodeGeneral(std::string_view text, std::uint8_t d, std::int8_t k) noexcept {
  constexpr DecodeResult invalid{0.0f, DecodeStatus::Invalid};
  const char* p = text.data();
  const char* end = p + text.size();
  // A NUL ends the field early; whatever follows it is not looked at.
  if (const void* nul = std::memchr(p, '\0', text.size())) end = static_cast<const char*>(nul);

  while (p != end && isLeadingWhiteSpace(static_cast<unsigned char>(*p))) ++p;
  bool minus = false;
  bool plus = false;
  if (p != end && (*p == '+' || *p == '-')) {
    minus = *p == '-';
    plus = !minus;
    ++p;
  }
  // From here on only spaces are ignored; a tab or other control is an error.
  p = skipSpaces(p, end);
  if (p != end) {
    const unsigned char lower = static_cast<unsigned char>(*p) | 0x20;
    if (lower == 'i' || lower == 'n') return decodeSpecial(p, end, minus, plus);
  }

  const char* const mantissaBegin = p;
  std::uint64_t direct = 0;          // the first DIRECT_DIGITS significant digits
  std::int64_t significant = 0;      // digits from the first nonzero one on
  std::int64_t afterPoint = 0;
  bool anyDigit = false;
  bool point = false;
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const unsigned digit = c - unsigned{'0'};
    if (digit <= 9) {
      anyDigit = true;
      afterPoint += point;
      if (significant != 0 || digit != 0) {
        if (significant < DIRECT_DIGITS) direct = direct * 10 + digit;
        ++significant;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else if (c != ' ') {
      break;
    }
  }
  const char* const mantissaEnd = p;

  bool exponentPresent = false;
  bool exponentMinus = false;
  std::int64_t exponent = 0;
  if (p != end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (isExponentLetter(c)) {
      // A letter that is the field's last character starts no exponent.
      exponentPresent = p + 1 != end;
      p = skipSpaces(p + 1, end);
      if (p != end && (*p == '+' || *p == '-')) {
        exponentMinus = *p == '-';
        ++p;
      }
    } else if (c == '+' || c == '-') {
      exponentPresent = true;
      exponentMinus = c == '-';
      ++p;
    } else {
      return invalid;
    }
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit <= 9) {
        if (exponent < EXPONENT_CAP) exponent = exponent * 10 + digit;
      } else if (*p != ' ') {
        return invalid;
      }
    }
  }

  if (significant == 0) return {minus && anyDigit ? -0.0f : 0.0f, DecodeStatus::Ok};

  // The scale factor applies only without an exponent; d only without a point.
  const std::int64_t fractionDigits = point ? afterPoint : d;
  const std::int64_t e = (exponentPresent ? (exponentMinus ? -exponent : exponent) : -std::int64_t{k}) - fractionDigits;
  float magnitude;
  if (significant <= DIRECT_DIGITS && e >= MIN_TABLE_EXPONENT && e <= MAX_TABLE_EXPONENT) {
    magnitude = static_cast<float>(static_cast<double>(direct) * powerOfTen(e));
  } else {
    magnitude = slowMagnitude(mantissaBegin, mantissaEnd, significant, e);
  }
  // The sign comes last, so a value that rounds to zero keeps it.
  if (magnitude == INFINITE) return {minus ? -INFINITE : INFINITE, DecodeStatus::Overflow};
  return {minus ? -magnitude : magnitude, DecodeStatus::Ok};
}

}  // namespace

bool decodeScannedPlainField(std::string_view text, double power, DecodeResult& result) noexcept {
  if (text.size() > static_cast<std::size_t>(DIRECT_DIGITS)) return false;
  PlainDigits plain;
  if (!scanPlainDigits(text, plain)) return false;
  const float magnitude = plain.digits == 0 ? 0.0f : static_cast<float>(static_cast<double>(plain.digits) * power);
  // Zero keeps a minus sign only when a zero digit was written.
  result = {plain.minus && plain.anyDigit ? -magnitude : magnitude, DecodeStatus::Ok};
  return true;
}

// The plain-digit fields of the tables are decoded before anything the
// general scan needs is set up.
DecodeResult decodeFixedPoint(std::string_view text, std::uint8_t d, std::int8_t k) noexcept {
  if (text.empty()) return {};
  if (text.size() <= static_cast<std::size_t>(DIRECT_DIGITS)) {
    DecodeResult result;
    if (decodePlainDigits(text, d, k, result)) return result;
  }
  return decodeGeneral(text, d, k);
}

}  // namespace recordio
