// SPDX-License-Identifier: MIT
// Numeric input fields. The field is scanned once, left to right; its value
// is the integer D of all mantissa digits converted to double, times the
// double nearest to 10^e, and that double product rounded to float. The
// product is rounded twice on purpose (to double, then to float): that is
// this system's value of a field, and at rare near-ties it differs from a
// correctly rounded decimal conversion.
//
// Fields with at most 19 significant digits and e inside the power table
// take the direct path: D fits a uint64, whose conversion to double the
// hardware rounds to nearest. Every other field hands its digits, free of
// blanks and the point, to std::from_chars, which rounds a decimal string of
// any length correctly; so a field of any width decodes without integer
// overflow, allocation or a wrong last bit.
#include "recordio/conversion/decode_fixed.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace recordio {
namespace {

// Up to 19 digits always fit a uint64 (10^19 - 1 < 2^64).
constexpr std::int64_t DIRECT_DIGITS = 19;

// Exponent digits stop accumulating here; any larger exponent already means
// zero or overflow for every field that fits in memory.
constexpr std::int64_t EXPONENT_CAP = 1'000'000'000'000'000;

// D of 310 or more digits is at least 10^309, above the largest double.
constexpr std::int64_t MAX_FINITE_DIGITS = 309;

// Digits that from_chars sees; should a later one be nonzero, a "1" stands
// in for all of them. That decides every rounding. Within the table D has
// at most MAX_FINITE_DIGITS digits, all kept. Below it the clamped mantissa
// D' (see slowMagnitude) lies between 10 and 10^86, where every midpoint
// between two doubles is a multiple of 2^-50, and so of 10^-50, while 320
// digits of D' reach below 10^-233: the kept digits with the stand-in lie on
// the same side of every midpoint as D' does.
constexpr std::int64_t KEPT_DIGITS = 320;
static_assert(MAX_FINITE_DIGITS <= KEPT_DIGITS);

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

// The double nearest to D * 10^shift, D being the significant digits of
// the mantissa [begin, end), of which there are "digits" (the blanks and the
// point there are passed over).
double nearestDouble(const char* begin, const char* end, std::int64_t digits, std::int64_t shift) noexcept {
  char text[KEPT_DIGITS + 2 + 20];  // the digits, the stand-in, "e" and the exponent
  char* p = text;
  for (const char* q = begin; q != end; ++q) {
    const unsigned digit = static_cast<unsigned char>(*q) - unsigned{'0'};
    if (digit > 9 || (p == text && digit == 0)) continue;
    if (p - text < KEPT_DIGITS) {
      *p++ = *q;
    } else if (digit != 0) {
      *p++ = '1';
      break;
    }
  }
  const std::int64_t exponent = shift + digits - (p - text);
  if (exponent != 0) {
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, exponent).ptr;
  }
  double value = 0.0;
  // Out of range only when D itself rounds above the largest double.
  if (std::from_chars(text, p, value).ec == std::errc::result_out_of_range) {
    return std::numeric_limits<double>::infinity();
  }
  return value;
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
  if (e >= MIN_TABLE_EXPONENT) {
    if (digits > MAX_FINITE_DIGITS) return INFINITE;
    return static_cast<float>(nearestDouble(begin, end, digits, 0) * powerOfTen(e));
  }
  if (digits + e <= MIN_TABLE_EXPONENT + 1) return 0.0f;
  if (digits + e >= 40) return INFINITE;
  const double clamped = nearestDouble(begin, end, digits, e - MIN_TABLE_EXPONENT);
  return static_cast<float>(clamped * powerOfTen(MIN_TABLE_EXPONENT));
}

// An Invalid result that names the rule broken and the byte at p, as an
// offset from the field's first byte.
DecodeResult refuse(DecodeFault fault, const char* field, const char* p) noexcept {
  const auto offset = static_cast<std::size_t>(p - field);
  const std::uint16_t refused = offset < MAX_REFUSED_OFFSET ? static_cast<std::uint16_t>(offset) : MAX_REFUSED_OFFSET;
  return {0.0f, DecodeStatus::Invalid, fault, refused};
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
DecodeResult decodeSpecial(const char* field, const char* p, const char* end, bool minus, bool plus) noexcept {
  DecodeResult result;
  if ((static_cast<unsigned char>(*p) | 0x20) == 'i') {
    if (!matchWord(p, end, "inf")) return refuse(DecodeFault::IncompleteSpecial, field, p);
    p = skipSpaces(p, end);
    if (p != end && (static_cast<unsigned char>(*p) | 0x20) == 'i' && !matchWord(p, end, "inity")) {
      return refuse(DecodeFault::IncompleteSpecial, field, p);
    }
    result.value = minus ? -INFINITE : INFINITE;
  } else {
    if (!matchWord(p, end, "nan")) return refuse(DecodeFault::IncompleteSpecial, field, p);
    p = skipSpaces(p, end);
    if (p != end && *p == '(') {
      for (++p; p != end && isNanTailCharacter(static_cast<unsigned char>(*p)); ++p) {
      }
      if (p == end) return refuse(DecodeFault::IncompleteSpecial, field, p);
      if (*p != ')') return refuse(DecodeFault::Character, field, p);
      ++p;
    }
    // A quiet NaN, payload zero; its sign bit is clear only for "+NaN".
    result.value = std::bit_cast<float>(plus ? std::uint32_t{0x7FC00000} : std::uint32_t{0xFFC00000});
  }
  p = skipSpaces(p, end);
  if (p != end) return refuse(DecodeFault::Character, field, p);
  return result;
}

}  // namespace

DecodeResult decodeFixedPoint(std::string_view text, std::uint8_t d, std::int8_t k) noexcept {
  if (text.empty()) return {};
  const char* const field = text.data();
  const char* p = field;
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
    if (lower == 'i' || lower == 'n') return decodeSpecial(field, p, end, minus, plus);
  }

  const char* const mantissaBegin = p;
  std::uint64_t direct = 0;      // the first DIRECT_DIGITS significant digits
  std::int64_t significant = 0;  // digits from the first nonzero one on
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
      return refuse(c == '.' ? DecodeFault::SecondPoint : DecodeFault::Character, field, p);
    }
    bool exponentDigit = false;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit <= 9) {
        if (exponent < EXPONENT_CAP) exponent = exponent * 10 + digit;
        exponentDigit = true;
      } else if (*p == '+' || *p == '-') {
        return refuse(exponentDigit ? DecodeFault::SignAfterExponentDigits : DecodeFault::SecondSign, field, p);
      } else if (*p == '.') {
        return refuse(DecodeFault::PointInExponent, field, p);
      } else if (*p != ' ') {
        return refuse(DecodeFault::Character, field, p);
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

bool decodeScannedPlainField(std::string_view text, double power, DecodeResult& result) noexcept {
  if (text.size() > static_cast<std::size_t>(DIRECT_DIGITS)) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  bool minus = false;
  if (p != end && (*p == '-' || *p == '+')) {
    minus = *p == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  bool anyDigit = false;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      digits = digits * 10 + digit;
      anyDigit = true;
    } else if (*p != ' ') {
      return false;
    }
  }
  const float magnitude = digits == 0 ? 0.0f : static_cast<float>(static_cast<double>(digits) * power);
  // Zero keeps a minus sign only when a zero digit was written.
  result = {minus && anyDigit ? -magnitude : magnitude, DecodeStatus::Ok};
  return true;
}

}  // namespace recordio
