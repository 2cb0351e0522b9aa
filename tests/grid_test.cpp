// SPDX-License-Identifier: MIT
// The grid axes print back as the decimals they were written from, and the
// store has the layout the transfers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "merge/grid.h"
#include "recordio/conversion/format_fixed.h"

namespace {

using namespace merge;

// formatFixed fills exactly the five characters it is given and the string is built with an
// explicit length, so no terminator is needed. A value too wide for the field, such as 123.45,
// would come back as asterisks and fail the comparison.
std::string twoDecimals(float value) {
  char field[6];
  recordio::formatFixed(value, 5, 2, 0, field);
  return std::string(field, 5);
}

TEST(Grid, AxesPrintBackAsTheirDecimals) {
  const char* const logT[NT] = {
      " 3.30", " 3.32", " 3.34", " 3.36", " 3.38", " 3.40", " 3.42", " 3.44", " 3.46", " 3.48", " 3.50", " 3.52",
      " 3.54", " 3.56", " 3.58", " 3.60", " 3.62", " 3.64", " 3.66", " 3.68", " 3.70", " 3.73", " 3.76", " 3.79",
      " 3.82", " 3.85", " 3.88", " 3.91", " 3.94", " 3.97", " 4.00", " 4.05", " 4.10", " 4.15", " 4.20", " 4.25",
      " 4.30", " 4.35", " 4.40", " 4.45", " 4.50", " 4.55", " 4.60", " 4.65", " 4.70", " 4.75", " 4.80", " 4.85",
      " 4.90", " 4.95", " 5.00", " 5.05", " 5.10", " 5.15", " 5.20", " 5.25", " 5.30"};
  const char* const logP[NP] = {"-4.00", "-3.50", "-3.00", "-2.50", "-2.00", "-1.50", "-1.00", "-0.50", " 0.00",
                                " 0.50", " 1.00", " 1.25", " 1.50", " 1.75", " 2.00", " 2.25", " 2.50", " 2.75",
                                " 3.00", " 3.20", " 3.40", " 3.60", " 3.80", " 4.00", " 4.20", " 4.40", " 4.60",
                                " 4.80", " 5.00", " 5.20", " 5.40", " 5.60", " 5.80", " 6.00", " 6.25", " 6.50",
                                " 6.75", " 7.00", " 7.25", " 7.50", " 7.75", " 8.00"};
  for (int t = 1; t <= NT; ++t) {
    EXPECT_EQ(twoDecimals(TABT(t)), logT[t - 1]) << "TABT(" << t << ")";
    // Two printed decimals would hide an axis value that is one ulp off, for instance one built by
    // repeatedly adding 0.02, so the float itself must equal the parsed decimal.
    EXPECT_EQ(TABT(t), std::stof(logT[t - 1])) << "TABT(" << t << ") is not the nearest single-precision value";
    // The test for t == 1 comes first so that TABT(0), below the one-based range, is not read.
    EXPECT_TRUE(t == 1 || TABT(t - 1) < TABT(t)) << "TABT ascends at " << t;
  }
  for (int p = 1; p <= NP; ++p) {
    EXPECT_EQ(twoDecimals(TABP(p)), logP[p - 1]) << "TABP(" << p << ")";
    EXPECT_EQ(TABP(p), std::stof(logP[p - 1])) << "TABP(" << p << ") is not the nearest single-precision value";
    EXPECT_TRUE(p == 1 || TABP(p - 1) < TABP(p)) << "TABP ascends at " << p;
  }
  // The ninth pressure is zero, and a negative zero would pass both checks above: it prints as "
  // 0.00" and compares equal to 0.0f.
  EXPECT_FALSE(std::signbit(TABP(9)));
}

TEST(Grid, StoreLayoutAndUnassignedColumns) {
  // One pressure row is contiguous; the velocities of a point lie 2394 apart.
  EXPECT_EQ(&AKAP(2, 1, 1) - &AKAP(1, 1, 1), 1);
  // Temperature varies fastest, so element (t, p, v) lies (t-1) + 57*(p-1) + 2394*(v-1) floats
  // from the start; (3, 2, 1) is at 2 + 57 = 59.
  EXPECT_EQ(&AKAP(1, 2, 1) - &AKAP(1, 1, 1), NT);
  EXPECT_EQ(&AKAP(1, 1, 2) - &AKAP(1, 1, 1), POINT_STRIDE);
  EXPECT_EQ(POINT_STRIDE, 2394);
  EXPECT_EQ(&AKAP(NT, NP, NV) - &AKAP(1, 1, 1), NT * NP * NV - 1);
  for (int p = 1; p <= NP; ++p) {
    EXPECT_EQ(XNE(p), 0.0f);
    EXPECT_EQ(XNATOM(p), 0.0f);
    EXPECT_EQ(RHO(p), 0.0f);
  }
}

}  // namespace
