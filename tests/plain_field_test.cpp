// Plain digit fields decoded in line (decodePlainField) must agree with
// decodeFixedPoint wherever they answer at all, and must answer for the
// fields the tables are made of.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "recordio/decode_fixed.h"

namespace {

using namespace recordio;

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
      {"-3456", true}, {"  250", true}, {"12345", true}, {"    0", true}, {"   -0", true}, {"-0000", true},
      {"    -", true}, {"     ", true}, {"", true},      {"+  12", true}, {"1 2 3", true}, {"12   ", true},
      {"9999999999999999999", true},
      // Anything else is decodeFixedPoint's.
      {"  1.5", false}, {"1.5E0", false}, {"\t  12", false}, {" 12,3", false}, {" -Inf", false},
      {"99999999999999999999", false},
  };
  for (const auto& c : cases) {
    bool answered = false;
    EXPECT_TRUE(agree(c.field, 0, 3, &answered));
    EXPECT_EQ(answered, c.answered) << c.field;
  }
  DecodeResult r;
  ASSERT_TRUE(decodePlainField("-3456", 0, 3, r));
  EXPECT_EQ(r.value, -3.456f);
  ASSERT_TRUE(decodePlainField("   -0", 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0x80000000u);
  ASSERT_TRUE(decodePlainField("    -", 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0u);
  // Powers of ten beyond 10^0 .. 10^-9 are decodeFixedPoint's.
  EXPECT_FALSE(decodePlainField("12", 0, -1, r));
  EXPECT_FALSE(decodePlainField("12", 5, 5, r));
}

// Every field of five characters from a set that reaches each branch of the
// in-line decoding and of the grammar, under the table's d and k and others.
TEST(PlainField, AgreesWithDecodeFixedPointOnEveryFieldOfACharacterSet) {
  const char alphabet[] = {' ', '+', '-', '0', '1', '9', '.', ',', 'E', '\t', '\0', '\x80', '/', ':'};
  constexpr int size = sizeof alphabet;
  const struct {
    std::uint8_t d;
    std::int8_t k;
  } scales[] = {{0, 3}, {0, 0}, {2, 0}, {9, 0}, {5, 4}, {0, -1}, {0, 12}};
  char field[5];
  int answered = 0;
  for (int n = 0; n < size * size * size * size * size; ++n) {
    for (int i = 0, m = n; i < 5; ++i, m /= size) field[i] = alphabet[m % size];
    for (const auto& s : scales) {
      bool taken = false;
      ASSERT_TRUE(agree({field, 5}, s.d, s.k, &taken));
      answered += taken;
    }
  }
  EXPECT_GT(answered, 0);
}

}  // namespace
