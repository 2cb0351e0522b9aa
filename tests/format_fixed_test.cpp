// SPDX-License-Identifier: MIT
// Fixed-point output fields: the worked examples as one table, then sweeps of
// awkward values (ties, values one ulp either side of each rounding boundary
// and each width limit, subnormals, the ends of the range, random bits) over
// many field shapes and scale factors, each against the independent model in
// support/format_fixed_reference.h. Every call is made into a buffer with a
// guard zone so that a field one character too long is caught.
#include "recordio/conversion/format_fixed.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/format_fixed_reference.h"

namespace {

constexpr int GUARD = 16;
constexpr char GUARD_BYTE = '#';

// The field as formatFixed writes it, or a marked text if it wrote outside it.
std::string format(float value, int w, int d, int k = 0) {
  static std::vector<char> buf;
  buf.assign(static_cast<std::size_t>(w + 2 * GUARD), GUARD_BYTE);
  char* field = buf.data() + GUARD;
  recordio::formatFixed(value, w, static_cast<std::uint8_t>(d), static_cast<std::int8_t>(k), field);
  for (int i = 0; i < GUARD; ++i) {
    if (field[-1 - i] != GUARD_BYTE || field[w + i] != GUARD_BYTE) return "<wrote outside the field>";
  }
  return std::string(field, static_cast<std::size_t>(w));
}

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct Example {
  float value;
  int w;
  int d;
  int k;
  const char* expected;
};

const Example EXAMPLES[] = {
    // 5.2
    {0.5f, 5, 2, 0, " 0.50"},
    {-0.5f, 5, 2, 0, "-0.50"},
    {-0.001f, 5, 2, 0, "-0.00"},
    {-0.0f, 5, 2, 0, " 0.00"},
    {0.125f, 5, 2, 0, " 0.12"},
    {0.375f, 5, 2, 0, " 0.38"},
    {2.675f, 5, 2, 0, " 2.67"},
    {12.345f, 5, 2, 0, "12.35"},
    {0.05f, 5, 2, 0, " 0.05"},
    {-9.999f, 5, 2, 0, "*****"},
    {123.45f, 5, 2, 0, "*****"},
    // 7.3, 9.5, 8.3
    {-3.456f, 7, 3, 0, " -3.456"},
    {-99.999f, 7, 3, 0, "-99.999"},
    // One integer digit, at the edges of the values and widths the scaled integer takes.
    {-0.0004f, 7, 3, 0, " -0.000"},
    {9.9996f, 7, 3, 0, " 10.000"},
    {-0.000001f, 9, 5, 0, " -0.00000"},
    {0.000001f, 7, 5, 0, "0.00000"},
    {3.305f, 10, 3, 0, "     3.305"},
    {-3.0f, 4, 0, 0, " -3."},
    {1000.0f, 7, 3, 0, "*******"},
    {999.9995f, 7, 3, 0, "*******"},
    {0.0f, 9, 5, 0, "  0.00000"},
    {1.0f, 8, 3, 0, "   1.000"},
    // The "0" before the point is dropped first when room runs out.
    {-0.5f, 4, 2, 0, "-.50"},
    {0.5f, 4, 2, 0, "0.50"},
    {0.5f, 3, 2, 0, ".50"},
    {-0.5f, 3, 2, 0, "***"},
    // No decimals: the "0" is obligatory, the point always written.
    {0.25f, 2, 0, 0, "0."},
    {-0.25f, 3, 0, 0, "-0."},
    {-0.25f, 2, 0, 0, "**"},
    {7.0f, 2, 0, 0, "7."},
    {7.0f, 1, 0, 0, "*"},
    // Exact ties go to the even neighbour.
    {0.5f, 3, 0, 0, " 0."},
    {1.5f, 3, 0, 0, " 2."},
    {2.5f, 3, 0, 0, " 2."},
    {-3.5f, 3, 0, 0, "-4."},
    {1.125f, 5, 2, 0, " 1.12"},
    {1.375f, 5, 2, 0, " 1.38"},
    {4194304.5f, 9, 0, 0, " 4194304."},
    {4194305.5f, 9, 0, 0, " 4194306."},
    {0.00048828125f, 13, 10, 0, " 0.0004882812"},  // 2^-11: ties past the scaled integer's decimals
    {0.00146484375f, 13, 10, 0, " 0.0014648438"},
    // Carries through nines widen the field.
    {9.995f, 5, 2, 0, " 9.99"},  // stored just below 9.995
    {9.9951f, 5, 2, 0, "10.00"},
    {99.9951f, 5, 2, 0, "*****"},
    {-0.9996f, 6, 3, 0, "-1.000"},
    // Scale factor: value * 10^k, exactly.
    {1.5f, 7, 1, 2, "  150.0"},
    {1.25f, 6, 3, -1, " 0.125"},
    {0.125f, 6, 3, -1, " 0.012"},  // exact ties after scaling
    {0.375f, 6, 3, -1, " 0.038"},
    {1250.0f, 5, 0, -2, "  12."},  // rounding left of the units digit
    {1350.0f, 5, 0, -2, "  14."},
    {1251.0f, 5, 0, -2, "  13."},
    {-49.0f, 4, 0, -2, " -0."},
    {3.0e38f, 5, 1, -127, "  0.0"},
    {-1.0f, 5, 0, 127, "*****"},
};

TEST(FormatFixed, Examples) {
  for (const Example& e : EXAMPLES) {
    EXPECT_EQ(format(e.value, e.w, e.d, e.k), e.expected)
        << "value " << e.value << " w " << e.w << " d " << e.d << " k " << e.k;
  }
}

struct SpecialExample {
  std::uint32_t bits;
  int w;
  const char* expected;
};

constexpr std::uint32_t QUIET_NAN = 0x7FC00000u;
constexpr std::uint32_t NEGATIVE_NAN = 0xFFC00001u;
constexpr std::uint32_t POSITIVE_INFINITY = 0x7F800000u;
constexpr std::uint32_t NEGATIVE_INFINITY = 0xFF800000u;

const SpecialExample SPECIALS[] = {
    {QUIET_NAN, 5, "  NaN"},
    {QUIET_NAN, 7, "    NaN"},
    {QUIET_NAN, 8, "     NaN"},
    {QUIET_NAN, 9, "      NaN"},
    {NEGATIVE_NAN, 5, "  NaN"},
    {QUIET_NAN, 3, "NaN"},
    {QUIET_NAN, 2, "**"},
    {0x7F800001u, 1, "*"},
    {POSITIVE_INFINITY, 5, "  Inf"},
    {POSITIVE_INFINITY, 7, "    Inf"},
    {POSITIVE_INFINITY, 8, "Infinity"},
    {POSITIVE_INFINITY, 9, " Infinity"},
    {NEGATIVE_INFINITY, 5, " -Inf"},
    {NEGATIVE_INFINITY, 7, "   -Inf"},
    {NEGATIVE_INFINITY, 8, "    -Inf"},
    {NEGATIVE_INFINITY, 9, "-Infinity"},
    {POSITIVE_INFINITY, 3, "Inf"},
    {POSITIVE_INFINITY, 2, "**"},
    {NEGATIVE_INFINITY, 4, "-Inf"},
    {NEGATIVE_INFINITY, 3, "***"},
};

TEST(FormatFixed, NaNAndInfinities) {
  for (const SpecialExample& e : SPECIALS) {
    for (int d : {0, 2, 255}) {
      EXPECT_EQ(format(fromBits(e.bits), e.w, d), e.expected) << std::hex << e.bits << std::dec << " w " << e.w;
    }
  }
}

TEST(FormatFixed, HugeFieldIsBlankOnTheLeft) {
  const int w = 1 << 20;
  const std::string field = format(-3.456f, w, 3);
  EXPECT_EQ(field.find_first_not_of(' '), static_cast<std::size_t>(w - 6));
  EXPECT_EQ(field.substr(static_cast<std::size_t>(w - 6)), "-3.456");
}

// Both signs of: the ends of the range, subnormals, powers of two and of ten
// with their neighbours, exact ties, values either side of the rounding
// boundaries of 0 to 8 decimals (including those that carry through nines),
// and random bit patterns.
std::vector<float> sweepValues() {
  std::vector<float> magnitudes;
  const auto withNeighbours = [&](float x) {
    magnitudes.push_back(x);
    magnitudes.push_back(std::nextafter(x, 0.0f));
    magnitudes.push_back(std::nextafter(x, std::numeric_limits<float>::infinity()));
  };
  magnitudes.push_back(0.0f);
  magnitudes.push_back(std::numeric_limits<float>::denorm_min());
  magnitudes.push_back(fromBits(0x007FFFFFu));  // largest subnormal
  magnitudes.push_back(fromBits(0x00012345u));
  magnitudes.push_back(std::numeric_limits<float>::max());
  for (int e = -149; e <= 127; ++e) withNeighbours(std::ldexp(1.0f, e));
  for (int p = -45; p <= 38; ++p) withNeighbours(std::strtof(("1e" + std::to_string(p)).c_str(), nullptr));
  for (int s = 1; s <= 14; ++s) {
    for (int j = 0; j < 40; ++j) magnitudes.push_back(std::ldexp(static_cast<float>(2 * j + 1), -s));
  }
  for (int d = 0; d <= 8; ++d) {
    for (double j :
         {0.0, 1.0, 2.0, 4.0, 5.0, 9.0, 99.0, 999.0, 9999.0, 99999.0, 999999.0, 9999999.0, 99999999.0, 12344.0, 67.0}) {
      withNeighbours(static_cast<float>((j + 0.5) / std::pow(10.0, d)));
    }
  }
  std::mt19937 random(20240611);
  for (int i = 0; i < 2000; ++i) magnitudes.push_back(std::fabs(fromBits(static_cast<std::uint32_t>(random()))));

  std::vector<float> values;
  for (float m : magnitudes) {
    if (std::isnan(m)) continue;
    values.push_back(m);
    values.push_back(-m);
  }
  values.push_back(fromBits(QUIET_NAN));
  values.push_back(fromBits(NEGATIVE_NAN));
  values.push_back(fromBits(POSITIVE_INFINITY));
  values.push_back(fromBits(NEGATIVE_INFINITY));
  return values;
}

struct Shape {
  int w;
  int d;
};

// For each number of decimals, widths from too narrow to roomy for the
// largest float.
std::vector<Shape> sweepShapes(std::initializer_list<int> decimals, std::initializer_list<int> roomBesideDecimals) {
  std::vector<Shape> shapes;
  for (int d : decimals) {
    for (int room : roomBesideDecimals) {
      if (d + room >= 1) shapes.push_back({d + room, d});
    }
  }
  return shapes;
}

// Compares every value in every shape with the model; reports the first few
// differences only.
void expectLikeReference(const std::vector<float>& values, const std::vector<Shape>& shapes, int k) {
  int failures = 0;
  for (float v : values) {
    for (const Shape& s : shapes) {
      const std::string got = format(v, s.w, s.d, k);
      const std::string want = testsupport::referenceField(v, s.w, s.d, k);
      if (got != want && ++failures <= 20) {
        ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint32_t>(v) << std::dec << " (" << v << ") w "
                      << s.w << " d " << s.d << " k " << k << ": got \"" << got << "\", want \"" << want << "\"";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(FormatFixed, SweepAgainstPrintf) {
  const auto shapes =
      sweepShapes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 20, 60, 255}, {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 41});
  expectLikeReference(sweepValues(), shapes, 0);
}

TEST(FormatFixed, SweepWithScaleFactors) {
  std::vector<float> values;
  const auto all = sweepValues();
  for (std::size_t i = 0; i < all.size(); i += 5) values.push_back(all[i]);
  const auto shapes = sweepShapes({0, 1, 2, 5, 9, 30, 255}, {1, 3, 5, 9, 41, 170});
  for (int k : {-128, -45, -3, -1, 1, 3, 45, 127}) expectLikeReference(values, shapes, k);
}

// The formatter relies on to_chars with a precision rounding the exact binary
// value to nearest, ties to even, exactly as printf does; and the model's own
// rounding by hand (used for scale factors) must agree with printf too.
TEST(FormatFixed, ToCharsAndHandRoundingAgreeWithPrintf) {
  int failures = 0;
  for (float v : sweepValues()) {
    if (!std::isfinite(v)) continue;
    const double magnitude = std::fabs(static_cast<double>(v));
    for (int d : {0, 1, 2, 3, 4, 5, 6, 8, 11, 17, 40, 100, 149, 150, 255}) {
      char buf[600];
      const auto end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, d).ptr;
      const std::string printed = testsupport::printfFixed(magnitude, d);
      const testsupport::RoundedText byHand = testsupport::roundedExactly(v, d, 0);
      const std::string byHandText = byHand.intPart + (d > 0 ? "." + byHand.fracPart : "");
      if ((std::string(buf, end) != printed || byHandText != printed) && ++failures <= 20) {
        ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint32_t>(v) << std::dec << " d " << d << ": printf "
                      << printed << " to_chars " << std::string(buf, end) << " by hand " << byHandText;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
