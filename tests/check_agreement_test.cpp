// SPDX-License-Identifier: MIT
// opacity_check reads a table as the merge does, so the two agree on every
// table: run on the hostile tables the merge's own tests use, each in the
// place of one unit with the four sample tables elsewhere, whenever the
// merge ends with error 24 or 64 the checker's first error is on the line
// (and for 64 at the column) where the model of the input phase says the
// merge stopped, and whenever the merge accepts the tables the checker
// reports no error. The cases are a table of hand-made damage (a hostile
// byte in every column of data lines, end-of-file marks and odd lines) and
// seeded random runs (random bytes, mutated samples).
//
// The same holds for warnings: a sample table changed by one edit, of each
// kind the merge reads wrong, gets its warning; and wherever a warning says
// what the merge reads at a grid point, on those tables and on every
// hostile table the merge accepts, the merged table holds that value there,
// as its column shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "merge/input_table.h"
#include "merge/merged_record.h"
#include "recordio/conversion/format_fixed.h"
#include "support/child_process.h"
#include "support/hostile_tables.h"
#include "support/sample_tables.h"
#include "support/scratch_run.h"
#include "support/table_model.h"

namespace {

using testsupport::HostileTable;

// The first error line of the checker's output, or "" when it has none.
std::string firstError(const std::string& out) {
  for (const std::string& line : testsupport::splitLines(out)) {
    if (line.find(": error: ") != std::string::npos) return line;
  }
  return "";
}

// A place in the merged table: velocity table v (0..4), log T and log P
// indices from 1.
std::string mergedField(const testsupport::Lines& merged, int v, int t, int p) {
  const std::size_t column = merge::firstOpacityColumn() + static_cast<std::size_t>(v);
  const std::size_t record = 2 + static_cast<std::size_t>((t - 1) * merge::NP + (p - 1));
  return merged.at(record).substr(static_cast<std::size_t>(merge::firstColumn(column) - 1),
                                  static_cast<std::size_t>(merge::MERGED_RECORD[column].width));
}

std::string shownInMergedColumn(float value) {
  const merge::MergedColumn& column = merge::MERGED_RECORD[merge::firstOpacityColumn()];
  char text[64] = {};
  recordio::formatFixed(value, column.width, column.decimals, 0, text);
  return {text, static_cast<std::size_t>(column.width)};
}

// Every "reads as" of the warnings, found in the merged table of v at the
// grid point of the warning's line and field. The field is told by its
// columns, so the findings on a line with a comma, which moves them, are
// left out.
void expectReadsAsMerged(const std::string& out, const testsupport::Lines& merged, int v) {
  const std::regex place(R"(^[^:]*:(\d+):(\d+): warning: )");
  const std::regex atColumns(R"(in columns (\d+)-\d+ .*reads as ([^ ,]+))");
  const std::regex cutField(R"(field (\d+) "[^"]*" reads as ([^ ,]+))");
  const std::regex blanks(R"(fields? (\d+)(?:-(\d+))? reads? as blank \(0\))");
  const testsupport::Lines findings = testsupport::splitLines(out);
  std::vector<int> commaLines;
  for (const std::string& finding : findings) {
    std::smatch where;
    if (finding.find(": a comma in column ") != std::string::npos && std::regex_search(finding, where, place)) {
      commaLines.push_back(std::stoi(where[1]));
    }
  }
  for (const std::string& finding : findings) {
    const bool says = finding.find("reads as") != std::string::npos || finding.find("read as") != std::string::npos;
    if (!says) continue;
    int checked = 0;
    std::smatch where;
    if (finding.find("every value reads as 0") != std::string::npos) {
      for (int p = 1; p <= merge::NP; ++p) {
        for (int t = 1; t <= merge::NT; ++t) EXPECT_EQ(mergedField(merged, v, t, p), shownInMergedColumn(0.0f));
      }
      ++checked;
    } else if (std::regex_search(finding, where, place)) {
      const int line = std::stoi(where[1]);
      if (std::find(commaLines.begin(), commaLines.end(), line) != commaLines.end()) continue;
      const int p = (line - 1 - merge::HEADER_LINES) / merge::LINES_PER_ROW + 1;
      const int dataLine = (line - 1 - merge::HEADER_LINES) % merge::LINES_PER_ROW;
      const auto expectAt = [&](int field, const std::string& shown) {
        const int t = (dataLine - 1) * merge::FIELDS_PER_DATA_LINE + field;
        EXPECT_EQ(mergedField(merged, v, t, p), shownInMergedColumn(std::strtof(shown.c_str(), nullptr)))
            << "log T index " << t << ", log P index " << p << ": " << finding;
        ++checked;
      };
      std::smatch m;
      if (std::regex_search(finding, m, atColumns)) {
        expectAt((std::stoi(m[1]) - 1 - merge::LABEL_COLUMNS) / (merge::INPUT_FIELD_WIDTH + 1) + 1, m[2]);
      }
      if (std::regex_search(finding, m, cutField)) expectAt(std::stoi(m[1]), m[2]);
      if (std::regex_search(finding, m, blanks)) {
        const int last = m[2].matched ? std::stoi(m[2]) : std::stoi(m[1]);
        for (int field = std::stoi(m[1]); field <= last; ++field) expectAt(field, "0");
      }
    }
    EXPECT_NE(checked, 0) << "no reading checked in " << finding;
  }
}

class CheckAgreement : public testsupport::ScratchRun {
 protected:
  // Each case in turn, up to the first that disagrees.
  void expectAgreement(const std::vector<HostileTable>& cases) {
    for (const HostileTable& c : cases) {
      SCOPED_TRACE(c.what);
      writeTables(c.tables());
      const testsupport::ChildResult merge = testsupport::runProgram(options());
      testsupport::ChildOptions checkOptions = options();
      checkOptions.argv = {OPACITY_CHECK_PATH};
      const testsupport::ChildResult check = testsupport::runProgram(checkOptions);
      ASSERT_EQ(check.termSignal, 0);
      // Standard error holds the summary of the findings alone.
      EXPECT_TRUE(check.err.empty() ||
                  (check.err.ends_with(" in 5 files\n") && check.err.find('\n') + 1 == check.err.size()))
          << check.err;
      std::vector<float> store(57 * 42);
      testsupport::ModelStop stop;
      const int modelled = testsupport::modelTable(c.table, store.data(), &stop);
      ASSERT_EQ(merge.exitStatus, modelled) << merge.err;
      const std::string error = firstError(check.out);
      if (modelled == 0) {
        EXPECT_EQ(error, "") << check.out;
        EXPECT_NE(check.exitStatus, 2);
        expectReadsAsMerged(check.out, testsupport::splitLines(testsupport::readFile(path("fort.2"))), c.v);
      } else {
        const std::string place = realDir_ + "/fort." + std::to_string(11 + c.v) + ":" + std::to_string(stop.line) +
                                  ":" + (modelled == 64 ? std::to_string(stop.column) + ":" : "");
        EXPECT_EQ(error.rfind(place, 0), 0U) << "expected at " << place << "\n" << check.out;
        EXPECT_EQ(check.exitStatus, 2);
      }
      if (HasFailure()) return;
    }
  }
};

// ---------------------------------------------------------------------------
// Warnings: what the merge reads

// The table with line n (from 1) changed by edit.
std::string withLine(std::string table, std::size_t n, const std::function<std::string(std::string)>& edit) {
  testsupport::Lines lines = testsupport::splitLines(table);
  lines[n - 1] = edit(lines[n - 1]);
  return testsupport::joinLines(lines);
}

std::string replaced(std::string text, std::size_t column, const std::string& with) {
  return text.replace(column - 1, with.size(), with);
}

// UTF-16 of an ASCII text, in either byte order, with or without a mark.
std::string utf16(const std::string& text, bool bigEndian, bool mark) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char c : text) {
    out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

struct WarningCase {
  const char* what;
  std::string table;    // in the place of the third table (2 km/s)
  std::string finding;  // a line of the checker's output holds it
  int status;           // the checker's
};

std::vector<WarningCase> warningCases() {
  const std::string& s = testsupport::sampleTables()[2];
  const auto line = [&](std::size_t n, const std::function<std::string(std::string)>& edit) {
    return withLine(s, n, edit);
  };
  const auto at = [&](std::size_t n, std::size_t column, const std::string& text) {
    return line(n, [&](std::string l) { return replaced(l, column, text); });
  };
  std::string cutMidLine = s.substr(0, s.find('\n', 3000) - 20);
  return {
      {"a line shifted right", line(40, [](std::string l) { return " " + l; }),
       "t.dat:40:12: warning: column 12 holds \"2\", which the merge skips: the line looks shifted 1 column to the "
       "right",
       1},
      {"a line shifted left", line(40, [](std::string l) { return l.substr(1); }),
       "t.dat:40:12: warning: column 12 holds \"-\", which the merge skips: the line looks shifted 1 column to the "
       "left",
       1},
      {"an 11th value", line(39, [](std::string l) { return l + "-1234 "; }),
       "t.dat:39:67: warning: column 67 holds \"-1234\", which the merge skips (past the last field it reads on the "
       "line)",
       1},
      {"an 8th value on a sixth data line", line(19, [](std::string l) { return l + "-1234 "; }),
       "t.dat:19:49: warning: column 49 holds \"-1234\"", 1},
      {"a short line", line(50, [](std::string l) { return l.substr(0, 30); }),
       "t.dat:50:31: warning: data line 2 of block 6 ends at column 30, before its last field: fields 5-10 read as "
       "blank (0)",
       1},
      {"a line ending inside a field", line(50, [](std::string l) { return l.substr(0, 33); }),
       "t.dat:50:31: warning: data line 2 of block 6 ends at column 33, before its last field: field 5 \"-28\" reads "
       "as -0.028 (padded with blanks), and fields 6-10 read as blank (0)",
       1},
      {"an empty line", line(50, [](const std::string&) { return std::string(); }),
       "t.dat:50:1: warning: data line 2 of block 6 is empty: fields 1-10 read as blank (0)", 1},
      {"an empty block head", line(13, [](const std::string&) { return std::string(); }),
       "t.dat:13:1: warning: line 13 is empty where the head of block 1 of 42 is read", 1},
      {"an empty line inserted", line(150, [](std::string l) { return l + "\n"; }),
       "t.dat:151:1: warning: data line 5 of block 20 is empty: fields 1-10 read as blank (0)", 2},
      // As an editor leaves them: complete lines end at 65 and 47.
      {"lines stripped of trailing blanks",
       [&] {
         testsupport::Lines lines = testsupport::splitLines(s);
         for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
         return testsupport::joinLines(lines);
       }(),
       "", 0},
      {"a sign after the digits", at(40, 7, "3-180"),
       "t.dat:40:7: warning: field \"3-180\" in columns 7-11 has a sign after its digits, which starts an exponent: "
       "it reads as 0 (3E-180)",
       1},
      {"a sign after a point", at(40, 13, "1.5+2"), "it reads as 150 (1.5E+2)", 1},
      {"a second sign", at(40, 19, "--318"),
       "field \"--318\" in columns 19-23 has a second sign right after its first, which starts an exponent with no "
       "digits before it: it reads as 0",
       1},
      {"a NUL field", at(40, 7, std::string(5, '\0')),
       "t.dat:40:7: warning: field \"\\0\\0\\0\\0\\0\" in columns 7-11 holds a NUL in column 7, which ends it "
       "early: it reads as 0",
       1},
      {"a NUL after a digit", at(40, 7, std::string("1\0xyz", 5)),
       "holds a NUL in column 8, which ends it early: it reads as 0.001", 1},
      {"a point", at(40, 7, "  1.5"), "it reads as 0.0015, 10^-3 times what it shows", 1},
      {"an exponent letter without digits", at(40, 7, "  1e "),
       "t.dat:40:7: warning: field \"  1e \" in columns 7-11 has an exponent letter with no digits after it, so it "
       "is taken at face value: it reads as 1, not 10^-3 times what it shows",
       1},
      {"UTF-16", utf16(s, false, false),
       "t.dat: warning: the file is UTF-16 (NULs in every other byte of line 1): the merge reads it byte by byte, "
       "and every value reads as 0",
       1},
      {"UTF-16 with a mark", utf16(s, true, true), "(a byte-order mark FE FF at byte 0)", 1},
      {"a line of 0x1A", line(31, [](const std::string&) { return std::string("\x1A"); }),
       "t.dat:31:1: error: line 31 holds only 0x1A, which ends the table for the merge; the table ends early, at "
       "block 3 of 42, data line 4: 30 of 57 values read",
       2},
      {"carriage returns for line ends",
       [&] {
         std::string t = s;
         for (char& c : t) c = c == '\n' ? '\r' : c;
         return t;
       }(),
       "t.dat:2:1: error: the file has carriage returns but no line feeds, so the merge reads it as one line; the "
       "table ends early, at header line 2 of 12",
       2},
      {"a 13th header line", line(12, [](std::string l) { return l + "\nEXTRA"; }),
       "t.dat:14:2: warning: line 14 holds a block head (LOG P =) where data line 1 of block 1 is read: does the "
       "header have 13 lines?",
       2},
      {"a table cut mid-line", cutMidLine, "has no line feed and ends at column", 2},
  };
}

TEST_F(CheckAgreement, WarningsSayWhatTheMergeReads) {
  for (const WarningCase& c : warningCases()) {
    SCOPED_TRACE(c.what);
    testsupport::Tables tables = testsupport::sampleTables();
    tables[2] = c.table;
    writeTables(tables);
    testsupport::writeFile(path("t.dat"), c.table);
    testsupport::ChildOptions checkOptions = options();
    checkOptions.argv = {OPACITY_CHECK_PATH, "t.dat"};
    const testsupport::ChildResult check = testsupport::runProgram(checkOptions);
    EXPECT_EQ(check.exitStatus, c.status) << check.out;
    if (c.finding.empty()) {
      EXPECT_EQ(check.out, "");
    } else {
      EXPECT_NE(check.out.find(c.finding), std::string::npos) << "no " << c.finding << " in\n" << check.out;
    }
    const testsupport::ChildResult merge = testsupport::runProgram(options());
    ASSERT_EQ(merge.exitStatus == 0, c.status < 2) << merge.err;
    if (merge.exitStatus == 0) {
      expectReadsAsMerged(check.out, testsupport::splitLines(testsupport::readFile(path("fort.2"))), 2);
    }
  }
}

TEST_F(CheckAgreement, HostileBytesInDataLines) { expectAgreement(testsupport::hostileBytesInDataLines()); }

TEST_F(CheckAgreement, EndOfFileMarksAndOddLines) { expectAgreement(testsupport::endOfFileAndOddLines()); }

TEST_F(CheckAgreement, RandomBytes) { expectAgreement(testsupport::randomByteTables()); }

TEST_F(CheckAgreement, MutatedSampleTables) { expectAgreement(testsupport::mutatedSampleTables()); }

}  // namespace
