// SPDX-License-Identifier: MIT
// The places outside the program that restate the merged record (the plot
// tool, the READMEs' numpy recipe and layout, the man page) say what its one
// description, MERGED_RECORD, says, so that a wider or a new column cannot
// leave them behind unnoticed.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "merge/grid.h"
#include "merge/input_table.h"
#include "merge/merged_record.h"
#include "support/child_process.h"
#include "support/sample_tables.h"

namespace {

using merge::MERGED_COLUMNS;
using merge::MERGED_RECORD;
using testsupport::Lines;

// Compared whole with a list parsed from a document, so a missing, extra or reordered column fails
// just as a wrong width does.
std::vector<int> recordWidths() {
  std::vector<int> widths;
  for (const merge::MergedColumn& column : MERGED_RECORD) widths.push_back(column.width);
  return widths;
}

std::vector<int> velocities() { return {std::begin(merge::VELOCITIES_KMS), std::end(merge::VELOCITIES_KMS)}; }

// The index (from 0) of the column of a source.
int columnOf(merge::ColumnSource source) {
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    if (MERGED_RECORD[i].source == source) return static_cast<int>(i);
  }
  // The plot tool's pattern captures digits alone, so -1 equals no index read there and a source
  // absent from the record fails the comparison.
  return -1;
}

// Counted from 0, as the numpy and plot tool indices are. The coefficient slice runs from here to
// FIRST_OPACITY + NV, its end exclusive, which relies on the NV coefficient columns being
// neighbours.
const int FIRST_OPACITY = static_cast<int>(merge::firstOpacityColumn());
// One record for each grid point. The file's line count is two more, for the title and the column
// header.
const int RECORDS = merge::NT * merge::NP;

// "0, 1, 2, 4 and 8 km/s"
std::string velocityList() {
  std::string text;
  for (int v = 1; v <= merge::NV; ++v) {
    text += std::to_string(merge::VELOCITIES_KMS[v - 1]);
    // What follows a number depends on its place: the unit after the last, "and" after the last
    // but one, a comma after the others. With five velocities, v = 4 appends "4 and " and v = 5
    // appends "8 km/s".
    text += v == merge::NV ? " km/s" : v == merge::NV - 1 ? " and " : ", ";
  }
  return text;
}

// Whatever stands between the numbers is passed over, so brackets, commas and line breaks do not
// matter: "5, 5,\n7" gives 5, 5, 7. A text without digits gives an empty list.
std::vector<int> integers(const std::string& list) {
  std::vector<int> values;
  const std::regex number("-?[0-9]+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it) {
    values.push_back(std::stoi(it->str()));
  }
  return values;
}

// The first match of pattern in text, its groups from 1; fails the test
// when there is none.
std::smatch find(const std::string& text, const std::string& pattern, const char* where) {
  // The match holds iterators into text, so the string passed in must outlive the result; callers
  // pass named strings, not temporaries. Without a match the result is empty and its group 1
  // converts to an empty string, so the caller's own comparison runs on that.
  std::smatch match;
  EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern))) << where << " has no match of " << pattern;
  return match;
}

std::string sourceFile(const char* path) { return testsupport::readFile(std::string(OPACITY_SOURCE_DIR) + "/" + path); }

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, as it would then match at each position without end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every list of speeds in a text ("0, 1, 2, 4 and 8 km/s") is the list of
// the velocity tables.
void expectEveryVelocityListIsTheTables(const std::string& text, const char* where) {
  // At least three numbers are needed for a match: "4 and 8 km/s" alone is passed over. The blanks
  // are literal, so a list has to stand on one line to be read whole.
  const std::regex list("([0-9]+, )+[0-9]+ and [0-9]+ km/s");
  int lists = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), list); it != std::sregex_iterator(); ++it, ++lists) {
    EXPECT_EQ(it->str(), velocityList()) << where;
  }
  // Without this count a text whose lists were dropped or reworded would pass with nothing
  // compared.
  EXPECT_GT(lists, 0) << where << " names the velocities nowhere";
}

// Every range of input units or of their variables or files names the
// first and the last velocity table's.
void expectEveryUnitRangeIsTheTables(const std::string& text, const char* where) {
  const std::string first = std::to_string(merge::inputUnit(1));
  const std::string last = std::to_string(merge::inputUnit(merge::NV));
  // Three spellings are known: "units F to L", "FORTF to FORTL" (or with "..."), and "fort.F ...
  // fort.L", where F is the first unit. Up to eight characters of markup or blanks may stand on
  // either side of the joining word or dots. Group 1 is all that precedes the last unit and group
  // 2 is that unit, so only group 2 is compared.
  const std::regex range("(units " + first + " to |FORT" + first + R"(\W{1,8}(?:to|\.\.\.)\W{1,8}FORT|fort\.)" + first +
                         R"(\W{1,8}\.\.\.\W{1,8}fort\.)([0-9]+))");
  int ranges = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), range); it != std::sregex_iterator(); ++it, ++ranges) {
    EXPECT_EQ((*it)[2].str(), last) << where << ": " << it->str();
  }
  EXPECT_GT(ranges, 0) << where << " names the input units nowhere";
}

TEST(MergedRecord, PlotToolReadsTheRecordsColumns) {
  const std::string tool = sourceFile("tools/plot_merged.py");
  EXPECT_EQ(integers(find(tool, R"(\nWIDTHS = \[([^\]]*)\])", "the plot tool")[1]), recordWidths());
  EXPECT_EQ(integers(find(tool, R"(\nVELOCITIES_KMS = \[([^\]]*)\])", "the plot tool")[1]), velocities());
  const std::smatch columns =
      find(tool, R"(\nLOG_T, LOG_P, KAPPA = ([0-9]+), ([0-9]+), slice\(([0-9]+), ([0-9]+)\))", "the plot tool");
  // The whole match and its four groups. The check is not fatal, so the condition below keeps
  // std::stoi from throwing on the empty groups of a failed match.
  EXPECT_EQ(columns.size(), 5u);
  if (columns.size() == 5) {
    EXPECT_EQ(std::stoi(columns[1]), columnOf(merge::ColumnSource::LogT));
    EXPECT_EQ(std::stoi(columns[2]), columnOf(merge::ColumnSource::LogP));
    EXPECT_EQ(std::stoi(columns[3]), FIRST_OPACITY);
    EXPECT_EQ(std::stoi(columns[4]), FIRST_OPACITY + merge::NV);
  }
}

TEST(MergedRecord, ReadmeSaysWhatTheRecordIs) {
  const std::string readme = sourceFile("README.md");
  // The first python block of the README. It is taken up to the next backquote, so the recipe
  // itself can contain none.
  const std::string recipe = find(readme, "```python\n([^`]*)```", "the README")[1];
  EXPECT_EQ(integers(find(recipe, R"(\nwidths = \[([^\]]*)\])", "the numpy recipe")[1]), recordWidths());
  EXPECT_NE(recipe.find("at " + velocityList() + ","), std::string::npos) << recipe;
  const std::string columns = "table[:, " + std::to_string(columnOf(merge::ColumnSource::LogT)) + "], table[:, " +
                              std::to_string(columnOf(merge::ColumnSource::LogP)) + "], table[:, " +
                              std::to_string(FIRST_OPACITY) + ":" + std::to_string(FIRST_OPACITY + merge::NV) + "]";
  EXPECT_NE(recipe.find(columns), std::string::npos) << "the recipe should pick the columns as " << columns;
  EXPECT_NE(readme.find("a masked array of " + std::to_string(RECORDS) + " rows"), std::string::npos);

  EXPECT_NE(readme.find("line 2: `" + std::string(merge::COLUMN_HEADER) + "`"), std::string::npos);
  EXPECT_NE(readme.find("(" + std::to_string(2 + RECORDS) + " lines,"), std::string::npos);
  EXPECT_NE(readme.find("one " + std::to_string(merge::MERGED_RECORD_WIDTH) + "-column record"), std::string::npos);
  // Index 2 is the first record, behind the title and the header; at() throws if the sample has
  // fewer lines.
  const Lines sample = testsupport::splitLines(testsupport::sampleMerged());
  EXPECT_NE(readme.find("```\n" + sample.at(2) + "\n```"), std::string::npos) << "the sample record";

  // The layout in words names each run of neighbouring columns of one shape
  // as "(W columns, D decimals" (the last column without its decimals).
  const std::string words =
      find(readme, "lines 3-" + std::to_string(2 + RECORDS) + ": ([^]*?)Fields abut", "the README")[1];
  std::vector<std::pair<int, int>> runs;
  for (const merge::MergedColumn& column : MERGED_RECORD) {
    // A column opens a new run only when its width or decimals differ from the run before: 5.2,
    // 5.2, 7.3, 7.3 gives (5, 2) and (7, 3).
    if (runs.empty() || runs.back() != std::pair{column.width, int{column.decimals}}) {
      runs.emplace_back(column.width, column.decimals);
    }
  }
  std::vector<std::pair<int, int>> named;
  const std::regex shape(R"(\(([0-9]+) columns(,\s+([0-9]+)\s+decimals)?)");
  for (auto it = std::sregex_iterator(words.begin(), words.end(), shape); it != std::sregex_iterator(); ++it) {
    const bool decimals = (*it)[2].matched;
    // -1 marks a phrase without decimals; no column of the record can be mistaken for it.
    named.emplace_back(std::stoi((*it)[1]), decimals ? std::stoi((*it)[3]) : -1);
  }
  // Only the last phrase may leave out its decimals, and only when the number of runs agrees. They
  // are filled in from the record, so its width is still compared, while an earlier phrase without
  // decimals keeps its -1 and fails.
  if (!named.empty() && named.back().second < 0 && named.size() == runs.size())
    named.back().second = runs.back().second;
  EXPECT_EQ(named, runs) << words;
  expectEveryVelocityListIsTheTables(readme, "the README");
  expectEveryUnitRangeIsTheTables(readme, "the README");

  const std::string examples = sourceFile("examples/README.md");
  EXPECT_NE(examples.find("one " + std::to_string(merge::MERGED_RECORD_WIDTH) + "-column record"), std::string::npos);
  EXPECT_NE(examples.find("(" + std::to_string(2 + RECORDS) + " lines)"), std::string::npos);
}

TEST(MergedRecord, ManPageSaysWhatTheRecordIs) {
  const std::string page = sourceFile("doc/opacity_merge.1");
  // The page's minus signs are \-.
  const std::string text = replaceAll(page, "\\-", "-");
  EXPECT_NE(text.find(".ft CR\n" + std::string(merge::COLUMN_HEADER) + "\n.ft"), std::string::npos);
  EXPECT_NE(text.find("\"" + std::string(merge::MERGED_TITLE) + "\""), std::string::npos);
  EXPECT_NE(text.find("has " + std::to_string(2 + RECORDS) + " lines"), std::string::npos);
  EXPECT_NE(text.find("the " + std::to_string(merge::MERGED_RECORD_WIDTH) + "-column header"), std::string::npos);
  EXPECT_NE(text.find("one " + std::to_string(merge::MERGED_RECORD_WIDTH) + "-column record"), std::string::npos);
  const Lines sample = testsupport::splitLines(testsupport::sampleMerged());
  EXPECT_NE(text.find("For example:\n.PP\n.nf\n.ft CR\n" + sample.at(2) + "\n"), std::string::npos)
      << "the sample record";

  // The table of columns: a row of "first\(enlast  width.decimals[ each]"
  // stands for the columns from first to last, all of that shape.
  const std::string table = find(text, R"(\.TS\n[^\n]*\ncolumns[^\n]*\n([^]*?)\.TE)", "the man page")[1];
  // One field as the man page places it: first is a column counted from 1, as merge::firstColumn
  // counts.
  struct Shape {
    int first, width, decimals;
    bool operator==(const Shape&) const = default;
  };
  std::vector<Shape> listed;
  const std::regex row(R"(([0-9]+)\\\(en([0-9]+)\t([0-9]+)\.([0-9]+)( each)?\t)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
    const int first = std::stoi((*it)[1]), last = std::stoi((*it)[2]), width = std::stoi((*it)[3]);
    // A row is spread into single fields while a whole field still fits. A row 11 to 45 of shape
    // 7.3 gives fields at 11, 18, 25, 32 and 39; the next, at 46, would end past 45.
    for (int column = first; column + width - 1 <= last; column += width) {
      listed.push_back({column, width, std::stoi((*it)[4])});
    }
  }
  std::vector<Shape> described;
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    described.push_back({merge::firstColumn(i), MERGED_RECORD[i].width, MERGED_RECORD[i].decimals});
  }
  // Order counts as well as content: the page's rows must follow the record from left to right.
  EXPECT_TRUE(listed == described) << table;
  expectEveryVelocityListIsTheTables(text, "the man page");
  expectEveryUnitRangeIsTheTables(text, "the man page");
}

}  // namespace
