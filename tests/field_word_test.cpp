// Short fields read as one word: the cut (takeFieldWord) and the decoding of
// plain digit fields (decodePlainWord) must agree with takeNumericField and
// decodeFixedPoint wherever they answer at all, and must answer for the
// fields the tables are made of.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "recordio/decode_fixed.h"
#include "recordio/read_cursor.h"

namespace {

using namespace recordio;

std::uint64_t wordOf(std::string_view text) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data(), text.size());
  return word;
}

// Both decodings of one field: equal bits and status where the word one answers.
testing::AssertionResult agree(std::string_view text, std::uint8_t d, std::int8_t k, bool* answered = nullptr) {
  DecodeResult fast;
  const bool taken = decodePlainWord(wordOf(text), text.size(), d, k, fast);
  if (answered != nullptr) *answered = taken;
  if (!taken) return testing::AssertionSuccess();
  const DecodeResult full = decodeFixedPoint(text, d, k);
  if (fast.status == full.status && std::bit_cast<std::uint32_t>(fast.value) == std::bit_cast<std::uint32_t>(full.value)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "\"" << text << "\" d=" << int{d} << " k=" << int{k} << ": word "
                                     << fast.value << ", characters " << full.value;
}

TEST(FieldWord, TheTablesFieldsAreDecodedFromTheWord) {
  const struct {
    const char* field;
    bool answered;
  } cases[] = {
      {"-3456", true}, {"  250", true},  {"12345", true},    {"    0", true},   {"   -0", true},
      {"-0000", true}, {"    -", true},  {"     ", true},    {"99999", true},   {"+1234", true},
      {"1", true},     {"-1", true},     {"12345678", true}, {"       9", true},
      // Blanks after or between the digits are left to the full decoding.
      {"+  12", false}, {"12   ", false}, {"1 2 3", false},
  };
  for (const auto& c : cases) {
    bool answered = false;
    EXPECT_TRUE(agree(c.field, 0, 3, &answered));
    EXPECT_EQ(answered, c.answered) << c.field;
  }
  // Values as the input tables have them.
  DecodeResult r;
  ASSERT_TRUE(decodePlainWord(wordOf("-3456"), 5, 0, 3, r));
  EXPECT_EQ(r.value, -3.456f);
  ASSERT_TRUE(decodePlainWord(wordOf("   -0"), 5, 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0x80000000u);
  ASSERT_TRUE(decodePlainWord(wordOf("    -"), 5, 0, 3, r));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), 0u);
}

// Every field of five characters from a set that reaches each branch of the
// word decoding and of the grammar, under the table's d and k and others.
TEST(FieldWord, AgreesWithTheFullDecodingOnEveryFieldOfACharacterSet) {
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

TEST(FieldWord, EveryWidthUpToEight) {
  const std::string digits = "-12345678";
  for (std::size_t w = 1; w <= 8; ++w) {
    for (std::size_t from = 0; from + w <= digits.size(); ++from) {
      std::string field = digits.substr(from, w);
      EXPECT_TRUE(agree(field, 0, 3));
      field[0] = ' ';
      EXPECT_TRUE(agree(field, 0, 3));
    }
  }
  DecodeResult r;
  EXPECT_FALSE(decodePlainWord(wordOf("1"), 9, 0, 3, r));
  EXPECT_FALSE(decodePlainWord(wordOf("1"), 0, 0, 3, r));
}

// The cut of a word: only a field of at most 8 characters with 8 of the
// record from its start, and no comma; otherwise nothing moves.
TEST(FieldWord, CutOnlyWhereTheWordLiesInTheRecord) {
  const struct {
    std::string record;
    std::size_t position;
    std::int32_t w;
    bool taken;
    std::string field;
  } cases[] = {
      {"  -3456 1234", 2, 5, true, "-3456"},
      {"  -3456 123", 2, 5, true, "-3456"},
      {"  -3456 1", 2, 5, false, ""},  // 7 characters from the position
      {"12,34567890", 0, 5, false, ""},
      {"12345,67890", 0, 5, true, "12345"},  // the comma lies past the field
      {"123456789", 0, 8, true, "12345678"},
      {"123456789", 0, 9, false, ""},
      {"123456789", 0, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    ReadCursor cursor;
    cursor.startRecord(c.record);
    cursor.position = c.position;
    std::uint64_t word = 0;
    EXPECT_EQ(takeFieldWord(cursor, c.w, word), c.taken);
    if (c.taken) {
      EXPECT_EQ(cursor.position, c.position + static_cast<std::size_t>(c.w));
      EXPECT_EQ(word, wordOf(c.field));
    } else {
      EXPECT_EQ(cursor.position, c.position);
    }
  }
}

}  // namespace
