// SPDX-License-Identifier: MIT
// Numeric input fields, keyed by exact float bit patterns: the grammar (what
// is skipped, ignored, accepted or invalid) and the value rule, including
// the double-then-float rounding, long digit strings, subnormals and
// exponents outside the power table.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "recordio/conversion/decode_fixed.h"

namespace {

using recordio::decodeFixedPoint;
using recordio::DecodeStatus;
using namespace std::string_literals;

constexpr DecodeStatus OK = DecodeStatus::Ok;
constexpr DecodeStatus INVALID = DecodeStatus::Invalid;
constexpr DecodeStatus OVERFLOW = DecodeStatus::Overflow;

struct Case {
  std::string text;
  std::uint8_t d;
  std::int8_t k;
  DecodeStatus status;
  std::uint32_t bits;  // checked only when status is Ok
};

std::string printable(const std::string& text) {
  std::string out;
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      constexpr char HEX[] = "0123456789abcdef";
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::vector<Case> cases() {
  const std::string zeros60(60, '0');
  const std::string sevens400(400, '7');
  const std::string zeros308(308, '0');
  return {
      // The input tables' own fields: width 5, d = 0, scale factor 3.
      {"-3456", 0, 3, OK, 0xC05D2F1B},  // -3.456
      {"  250", 0, 3, OK, 0x3E800000},  // 0.25
      {"12345", 0, 3, OK, 0x4145851F},  // 12.345
      {"  1.5", 0, 3, OK, 0x3AC49BA6},  // 0.0015: a point is scaled too
      {"1.5E0", 0, 3, OK, 0x3FC00000},  // an exponent is taken at face value
      {"12-1 ", 0, 3, OK, 0x3F99999A},  // a bare sign starts the exponent
      {"12E  ", 0, 3, OK, 0x41400000},  // exponent without digits is 0
      {"  12E", 0, 3, OK, 0x3C449BA6},  // a last-character letter is no exponent
      {"1 2 3", 0, 3, OK, 0x3DFBE76D},  // blanks inside digits are ignored
      {"- 1 2", 0, 3, OK, 0xBC449BA6},
      {"1.5D0", 0, 3, OK, 0x3FC00000},
      {"1.5q0", 0, 3, OK, 0x3FC00000},
      {"1e+  ", 0, 3, OK, 0x3F800000},
      {"1E - 1", 0, 3, OK, 0x3DCCCCCD},
      {"1E-0000000000000000000000000001", 0, 3, OK, 0x3DCCCCCD},
      {"\t \v\f\r\n1.5", 0, 3, OK, 0x3AC49BA6},  // leading white space of any kind
      // Decimals apply only without a point; the scale factor only without an exponent.
      {"12345", 2, 0, OK, 0x42F6E666},  // 123.45
      {"1.5", 2, 0, OK, 0x3FC00000},
      {"15E0", 1, 3, OK, 0x3FC00000},
      {"12", 0, -2, OK, 0x44960000},  // 1200
      // Zeros: a minus sign survives only with a zero digit in the mantissa.
      {"   -0", 0, 3, OK, 0x80000000},
      {"-.0E5", 0, 3, OK, 0x80000000},
      {"-    ", 0, 3, OK, 0x00000000},
      {" +   ", 0, 3, OK, 0x00000000},
      {"     ", 0, 3, OK, 0x00000000},
      {"", 0, 3, OK, 0x00000000},
      {"-.E5", 0, 3, OK, 0x00000000},
      {"--1", 0, 3, OK, 0x00000000},      // only an exponent part
      {"0E99999", 0, 3, OK, 0x00000000},  // a zero mantissa never overflows
      {"1E-50", 0, 3, OK, 0x00000000},
      {"-1E-50", 0, 3, OK, 0x80000000},  // the sign comes last
      // Special values.
      {" Inf ", 0, 3, OK, 0x7F800000},
      {"-inf ", 0, 3, OK, 0xFF800000},
      {"+InFiNiTy", 0, 3, OK, 0x7F800000},
      {"NaN  ", 0, 3, OK, 0xFFC00000},
      {"-nan", 0, 3, OK, 0xFFC00000},
      {"+NaN ", 0, 3, OK, 0x7FC00000},
      {"NaN(abc_1)", 0, 3, OK, 0xFFC00000},
      {"Infin", 0, 3, INVALID, 0},
      {"NaN(a b)", 0, 3, INVALID, 0},
      {"NaN(abc", 0, 3, INVALID, 0},
      {"1Inf", 0, 3, INVALID, 0},
      // Anything else after the first significant character.
      {"1.2.3", 0, 3, INVALID, 0},
      {"1.5\t ", 0, 3, INVALID, 0},
      {"- \t12", 0, 3, INVALID, 0},
      {"1.5\r", 0, 3, INVALID, 0},
      {"12x", 0, 3, INVALID, 0},
      {"1E5 -", 0, 3, INVALID, 0},
      {"1E+-5", 0, 3, INVALID, 0},
      {"1\x80", 0, 3, INVALID, 0},
      {"1,5", 0, 3, INVALID, 0},
      // A NUL ends the field; what follows is not looked at.
      {"12\0zz"s, 0, 3, OK, 0x3C449BA6},
      {"12E\0 5"s, 0, 3, OK, 0x3C449BA6},
      {"\0"
       "1.2.3"s,
       0, 3, OK, 0x00000000},
      // Rounding: double to float ties go to even; D rounds to double first.
      {"16777217", 0, 0, OK, 0x4B800000},
      {"16777219", 0, 0, OK, 0x4B800002},
      {"18446745173221179393", 0, 0, OK, 0x5F800000},  // 2^64 + 2^40 + 1
      {"0000000000000000000000012", 0, 0, OK, 0x41400000},
      // Range: subnormals, the largest float, overflow.
      {"1E-45", 0, 3, OK, 0x00000001},
      {"7E-46", 0, 3, OK, 0x00000000},
      {"1E-40", 0, 3, OK, 0x000116C2},
      {"3.4028235E38", 0, 3, OK, 0x7F7FFFFF},
      {"3.4028236E38", 0, 3, OVERFLOW, 0},
      {" 1E40", 0, 3, OVERFLOW, 0},
      {"-1E40", 0, 3, OVERFLOW, 0},
      {"1E99999999999999999999999", 0, 3, OVERFLOW, 0},
      {"1E-99999999999999999999999", 0, 3, OK, 0x00000000},
      // Exponents below the power table with a long D still reach float range.
      {"1" + zeros60 + "E-100", 0, 3, OK, 0x000116C2},
      {"123456789012345678901234567890E-70", 0, 3, OK, 0x0000226A},
      {"1" + zeros60 + zeros60 + zeros60 + zeros60 + zeros60 + zeros60 + "E-360", 0, 3, OK, 0x3F800000},
      {sevens400 + "E-420", 0, 3, OK, 0x1E12EB07},
      {sevens400 + "E-1", 0, 3, OVERFLOW, 0},
      // A D of 309 digits inside the table that passes the largest double.
      {"2" + zeros308 + "E-47", 0, 3, OVERFLOW, 0},
  };
}

TEST(DecodeFixedPoint, FieldsGiveTheirValueOrError) {
  for (const Case& c : cases()) {
    SCOPED_TRACE("field \"" + printable(c.text) + "\" d=" + std::to_string(c.d) + " k=" + std::to_string(c.k));
    const recordio::DecodeResult result = decodeFixedPoint(c.text, c.d, c.k);
    EXPECT_EQ(result.status, c.status);
    if (c.status == OK) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(result.value), c.bits);
    }
  }
}

}  // namespace

// An invalid field names the rule it breaks and the byte refused, so that a
// report can point at it; a field that ends too soon is refused at its end.
TEST(DecodeFixedPoint, InvalidFieldsNameTheRefusedByte) {
  using recordio::DecodeFault;
  const struct {
    std::string text;
    DecodeFault fault;
    std::size_t refused;
  } cases[] = {
      {"12a45", DecodeFault::Character, 2},
      {"1.5\t ", DecodeFault::Character, 3},
      {"- \t12", DecodeFault::Character, 2},
      {"1\x80", DecodeFault::Character, 1},
      {"1.2.3", DecodeFault::SecondPoint, 3},
      {"1E2.5", DecodeFault::PointInExponent, 3},
      {"1E+-5", DecodeFault::SecondSign, 3},
      {"1+-5", DecodeFault::SecondSign, 2},
      {"12-1-", DecodeFault::SignAfterExponentDigits, 4},
      {"1E 5 +", DecodeFault::SignAfterExponentDigits, 5},
      {"Infin", DecodeFault::IncompleteSpecial, 5},
      {" -Nx ", DecodeFault::IncompleteSpecial, 3},
      {"In\0f"s, DecodeFault::IncompleteSpecial, 2},
      {"NaN(ab", DecodeFault::IncompleteSpecial, 6},
      {"NaN(a b)", DecodeFault::Character, 5},
      {"Inf x", DecodeFault::Character, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("field \"" + printable(c.text) + "\"");
    const recordio::DecodeResult result = decodeFixedPoint(c.text, 0, 3);
    EXPECT_EQ(result.status, INVALID);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.refused, c.refused);
  }
}
