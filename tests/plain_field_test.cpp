// SPDX-License-Identifier: MIT
// Plain digit fields decoded in line (decodePlainField) must agree with
// decodeFixedPoint wherever they answer at all, and must answer for the
// fields the tables are made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>

#include "recordio/conversion/decode_fixed.h"

namespace {

using namespace recordio;

// Blanks, one optional sign, then only digits and blanks.
bool isPlain(std::string_view field) {
  std::size_t at = field.find_first_not_of(' ');
  if (at != std::string_view::npos && (field[at] == '+' || field[at] == '-')) ++at;
  return field.find_first_not_of(" 0123456789", std::min(at, field.size())) == std::string_view::npos;
}

// Both decodings of one field: equal bits and status where the plain one answers.
testing::AssertionResult agree(std::string_view text, std::uint8_t d, std::int8_t k, bool* answered = nullptr) {
  DecodeResult plain;
  const bool taken = decodePlainField(text, d, k, plain);
  if (answered != nullptr) *answered = taken;
  if (!taken) return testing::AssertionSuccess();
  const DecodeResult full = decodeFixedPoint(text, d, k);
  if (plain.status == full.status &&
      std::bit_cast<std::uint32_t>(plain.value) == std::bit_cast<std::uint32_t>(full.value)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "\"" << text << "\" d=" << int{d} << " k=" << int{k} << ": in line "
                                     << plain.value << ", decodeFixedPoint " << full.value;
}

TEST(PlainField, TheTablesFieldsAreDecodedInLine) {
  const struct {
    const char* field;
    bool answered;
  } cases[] = {
      {"-3456", true},
      {"  250", true},
      {"12345", true},
      {"    0", true},
      {"   -0", true},
      {"-0000", true},
      {"    -", true},
      {"     ", true},
      {"", true},
      {"+  12", true},
      {"1 2 3", true},
      {"12   ", true},
      {"9999999999999999999", true},
      // Other widths and shapes, in and out of the one-word step: a sign
      // apart from the digits, a sign or blank last, all digits, a sign
      // alone in the last column.
      {"-123", true},
      {"  +7", true},
      {"9999", true},
      {"- 12", true},
      {"   -", true},
      {" -1234", true},
      {"+ 1234", true},
      {"-1234567", true},
      {"12345678", true},
      {"      -0", true},
      {"       -", true},
      {"      12", true},
      {"  -  123", true},
      {"1234567 ", true},
      {"+0000000", true},
      {"-9", true},
      {"  +", true},
      {"123456789", true},
      {" -00000000000000001", true},
      // Anything else is decodeFixedPoint's.
      {"  1.5", false},
      {"1.5E0", false},
      {"\t  12", false},
      {" 12,3", false},
      {" -Inf", false},
      {"99999999999999999999", false},
      {"--12", false},
      {"-12-", false},
      {"+-12", false},
      {" 1\xB0"
       "2",
       false},
      {"12\xA0", false},
      {"  :12", false},
      {"   /1", false},
      {"1-", false},
  };
  for (const auto& c : cases) {
    bool answered = false;
    EXPECT_TRUE(agree(c.field, 0, 3, &answered));
    EXPECT_EQ(answered, c.answered) << c.field;
  }
  // Fields with a NUL, which ends a field for decodeFixedPoint only.
  for (const std::string_view field : {std::string_view("  \0 12", 6), std::string_view("-1\0", 3),
                                       std::string_view("\0\0\0\0\0", 5), std::string_view("  -\0 12", 7)}) {
    DecodeResult r;
    EXPECT_FALSE(decodePlainField(field, 0, 3, r)) << field.size();
  }
  DecodeResult r;
  ASSERT_TRUE(decodePlainField("-3456", 0, 3, r));
  EXPECT_EQ(r.value, -3.456f);
  ASSERT_TRUE(decodePlainField("   -0", 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0x80000000u);
  ASSERT_TRUE(decodePlainField("    -", 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0u);
  ASSERT_TRUE(decodePlainField("       -", 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0u);
  ASSERT_TRUE(decodePlainField("-1234567", 0, 0, r));
  EXPECT_EQ(r.value, -1234567.0f);
  // Powers of ten beyond 10^0 .. 10^-9 are decodeFixedPoint's.
  EXPECT_FALSE(decodePlainField("12", 0, -1, r));
  EXPECT_FALSE(decodePlainField("12", 5, 5, r));
  EXPECT_FALSE(decodePlainField("-1234", 0, 10, r));
}

// Every field of a width from a set of characters that reaches each branch
// of the in-line decoding and of the grammar, under the table's d and k and
// others. The field lies in a heap block of exactly its width, so that a
// read past it shows under the address sanitizer. The in-line decoding
// answers exactly for the plain fields.
TEST(PlainField, AgreesWithDecodeFixedPointOnEveryFieldOfACharacterSet) {
  const std::string_view full(" +-019.,E\t\0\x80/:", 14);
  const struct {
    int width;
    std::string_view alphabet;
  } sweeps[] = {
      {4, full}, {5, full}, {6, std::string_view(" +-019\0\x80", 8)}, {7, " +-09\xB0"}, {8, " -09\xB0"},
  };
  const struct {
    std::uint8_t d;
    std::int8_t k;
  } scales[] = {{0, 3}, {0, 0}, {2, 0}, {9, 0}, {5, 4}, {0, -1}, {0, 12}};
  for (const auto& sweep : sweeps) {
    const auto width = static_cast<std::size_t>(sweep.width);
    const auto block = std::make_unique<char[]>(width);
    const std::string_view field(block.get(), width);
    const std::size_t size = sweep.alphabet.size();
    std::size_t count = 1;
    for (std::size_t i = 0; i < width; ++i) count *= size;
    int answered = 0;
    for (std::size_t n = 0; n < count; ++n) {
      for (std::size_t i = 0, m = n; i < width; ++i, m /= size) block[i] = sweep.alphabet[m % size];
      const bool plain = isPlain(field);
      for (const auto& s : scales) {
        bool taken = false;
        ASSERT_TRUE(agree(field, s.d, s.k, &taken));
        const int scale = s.k + s.d;
        ASSERT_EQ(taken, plain && scale >= 0 && scale <= 9)
            << "\"" << field << "\" d=" << int{s.d} << " k=" << int{s.k};
        answered += taken;
      }
    }
    EXPECT_GT(answered, 0) << sweep.width;
  }
}

}  // namespace
