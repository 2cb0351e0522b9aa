// SPDX-License-Identifier: MIT
// The whole merged table written from a filled store: its line count, the
// width of every line, a few records byte for byte, and every ordinary record
// against an independent printf rendering of the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "merge/grid.h"
#include "merge/merged_table.h"
#include "support/child_process.h"

namespace {

using namespace merge;

// Distinct for every t, p and v, positive, below 1000 and well clear of a
// rounding boundary at three decimals.
float pattern(int t, int p, int v) { return static_cast<float>(t * 10 + v) + static_cast<float>(p) / 1000.0f; }

// (t 2, p 1) carries the values whose sign and width need care.
const float SPECIAL[NV] = {-0.0004f, -0.0f, 1000.0f, -3.456f, 0.0f};

// Text behind the last line feed becomes a line with a marker added, so "a\nb" gives "a" and "b<no
// line feed>" and a file without its final line feed fails the comparisons. A closing line feed
// adds no empty line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start) + "<no line feed>");
  return lines;
}

// The table is written once for the suite; the tests only read the static results.
class MergedTable : public testing::Test {
 protected:
  // The store is filled and written in a child process, with FORT2 naming the output file. No
  // assertion is made here: the first test checks the status.
  static void SetUpTestSuite() {
    const std::string dir = testsupport::makeTempDir();
    testsupport::ChildOptions options;
    options.setEnv = {{"FORT2", dir + "/merged.dat"}};
    const auto result = testsupport::runInChild(
        [] {
          for (int v = 1; v <= NV; ++v) {
            for (int p = 1; p <= NP; ++p) {
              for (int t = 1; t <= NT; ++t) AKAP(t, p, v) = pattern(t, p, v);
            }
            // Has to follow the loops over p and t, which have just put the pattern at this point.
            AKAP(2, 1, v) = SPECIAL[v - 1];
          }
          writeMergedTable();
        },
        options);
    status_ = result.exitStatus;
    err_ = result.err;
    lines_ = splitLines(testsupport::readFile(dir + "/merged.dat"));
    testsupport::removeTree(dir);
  }

  static const std::string& record(int t, int p) {
    // Title and header come first, then NP records for each t: (2, 1) is index 2 + 42 + 0 = 44.
    // The index is not checked, so callers first assert the line count.
    return lines_[static_cast<std::size_t>(2 + (t - 1) * NP + (p - 1))];
  }

  static inline int status_ = -1;
  static inline std::string err_;
  static inline std::vector<std::string> lines_;
};

TEST_F(MergedTable, HasTheTitleTheHeaderAndOneRecordPerPoint) {
  ASSERT_EQ(status_, 0) << err_;
  EXPECT_EQ(err_, "");
  // 57 temperatures times 42 pressures, and the two heading lines.
  ASSERT_EQ(lines_.size(), 2396u);
  EXPECT_EQ(lines_[0], " ROSSELAND MASS ABSORPTION COEFFICIENTS");
  EXPECT_EQ(lines_[1], " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1");
  // Starts at the header, as the title is shorter. The fields add up to 2*5 + 5*7 + 3*9 + 8 = 80.
  for (std::size_t i = 1; i < lines_.size(); ++i) ASSERT_EQ(lines_[i].size(), 80u) << "line " << i + 1;
}

TEST_F(MergedTable, RecordsByteForByte) {
  ASSERT_EQ(lines_.size(), 2396u);
  struct RecordCase {
    int t, p;
    const char* text;
  };
  // In the (2, 1) record -0.0004 rounds to zero but keeps its sign, while -0.0 is written without
  // one. 1000.000 needs eight columns, so its field of seven is filled with asterisks.
  const RecordCase cases[] = {
      {1, 1, " 3.30-4.00 11.001 12.001 13.001 14.001 15.001  0.00000  0.00000  0.00000   1.000"},
      {1, 8, " 3.30-0.50 11.008 12.008 13.008 14.008 15.008  0.00000  0.00000  0.00000   1.000"},
      {1, 9, " 3.30 0.00 11.009 12.009 13.009 14.009 15.009  0.00000  0.00000  0.00000   1.000"},
      {1, 42, " 3.30 8.00 11.042 12.042 13.042 14.042 15.042  0.00000  0.00000  0.00000   1.000"},
      {2, 1, " 3.32-4.00 -0.000  0.000******* -3.456  0.000  0.00000  0.00000  0.00000   1.000"},
      {57, 42, " 5.30 8.00571.042572.042573.042574.042575.042  0.00000  0.00000  0.00000   1.000"},
  };
  for (const RecordCase& c : cases) EXPECT_EQ(record(c.t, c.p), c.text) << "t " << c.t << ", p " << c.p;
}

TEST_F(MergedTable, EveryRecordMatchesAnIndependentRendering) {
  ASSERT_EQ(lines_.size(), 2396u);
  for (int t = 1; t <= NT; ++t) {
    for (int p = 1; p <= NP; ++p) {
      // printf differs on the special values: it prints -0.0 with its sign and lets 1000.000 widen
      // the line.
      if (t == 2 && p == 1) continue;
      char expected[96];
      std::snprintf(expected, sizeof expected, "%5.2f%5.2f%7.3f%7.3f%7.3f%7.3f%7.3f%9.5f%9.5f%9.5f%8.3f",
                    static_cast<double>(TABT(t)), static_cast<double>(TABP(p)), static_cast<double>(pattern(t, p, 1)),
                    static_cast<double>(pattern(t, p, 2)), static_cast<double>(pattern(t, p, 3)),
                    static_cast<double>(pattern(t, p, 4)), static_cast<double>(pattern(t, p, 5)), 0.0, 0.0, 0.0, 1.0);
      ASSERT_EQ(record(t, p), expected) << "t " << t << ", p " << p;
    }
  }
}

}  // namespace
