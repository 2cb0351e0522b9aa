// SPDX-License-Identifier: MIT
// opacity_check as a user runs it: the sample tables are clean; each kind of
// fault in one table is reported at its line and column with the reason,
// and the status says how bad it is; tables given in the wrong order, twice
// or for another velocity are named; a file that cannot be read is reported
// on standard error and the others are still checked; the tables are never
// changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "merge/grid.h"
#include "merge/input_table.h"
#include "recordio/run/run_error_messages.h"
#include "support/child_process.h"
#include "support/file_state.h"
#include "support/sample_tables.h"

namespace {

using testsupport::joinLines;
using testsupport::Lines;
using testsupport::sampleTables;
using testsupport::Tables;

// The table with line n (from 1) replaced, columns first.. (from 1) overwritten.
std::string withText(const std::string& table, std::size_t line, std::size_t column, const std::string& text) {
  // Line and column count from 1, so withText(table, 14, 15, "a") changes index 14 of lines[13].
  // As many bytes are replaced as text holds, which leaves the columns after them in place; only
  // text running past the line's end makes the line longer. A line the table does not have must
  // not be asked for, and a column more than one past the line's end makes replace throw.
  Lines lines = testsupport::splitLines(table);
  lines[line - 1].replace(column - 1, text.size(), text);
  return joinLines(lines);
}

std::string withLine(const std::string& table, std::size_t line, const std::string& text) {
  // The whole line goes, whatever its length, so the new one may be shorter; withText would leave
  // the rest of the old line standing.
  Lines lines = testsupport::splitLines(table);
  lines[line - 1] = text;
  return joinLines(lines);
}

std::string firstLines(const std::string& table, std::size_t count) {
  Lines lines = testsupport::splitLines(table);
  lines.resize(count);
  return joinLines(lines);
}

std::string utf16LittleEndian(const std::string& text) {
  std::string out;
  for (const char c : text) out += std::string{c, '\0'};
  return out;
}

// The summary that follows findings on standard error: "1 warning and 2
// errors in 5 files", from the findings' own lines.
std::string summaryOf(const std::string& out, std::size_t files = 5) {
  std::size_t warnings = 0;
  std::size_t errors = 0;
  for (const std::string& line : testsupport::splitLines(out)) {
    if (line.find(": warning: ") != std::string::npos) ++warnings;
    if (line.find(": error: ") != std::string::npos) ++errors;
  }
  const auto counted = [](std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  if (warnings + errors == 0) return "";
  std::string line = warnings != 0 ? counted(warnings, "warning") : "";
  if (warnings != 0 && errors != 0) line += " and ";
  if (errors != 0) line += counted(errors, "error");
  return line + " in " + counted(files, "file") + "\n";
}

// Each test gets a directory of its own, so files one test leaves there, such as other.dat or the
// directory named tables, cannot reach another.
class Check : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir();
    char resolved[PATH_MAX];
    // The resolved name is needed where the checker reports a unit by its full path, which would
    // differ from dir_ if the temporary directory were reached through a symbolic link. If it
    // cannot be resolved, dir_ is used as it is.
    realDir_ = realpath(dir_.c_str(), resolved) != nullptr ? resolved : dir_;
  }
  void TearDown() override { testsupport::removeTree(dir_); }

  // Writes the tables as fort.11 .. fort.15 and runs the checker on the
  // given arguments (by default those five names) in the directory.
  testsupport::ChildResult check(const Tables& tables,
                                 std::vector<std::string> arguments = {"fort.11", "fort.12", "fort.13", "fort.14",
                                                                       "fort.15"},
                                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::array<testsupport::FileState, 5> before;
    for (std::size_t v = 0; v < 5; ++v) {
      testsupport::writeFile(path(v), tables[v]);
      testsupport::ageFile(path(v));
      // Recorded after the file has been written and aged, so that a difference found after the
      // run comes from the run and not from this setup.
      before[v] = testsupport::fileState(path(v));
    }
    testsupport::ChildOptions options = testsupport::programOptions(dir_, env);
    // The argument list is set afresh with the program first. With no arguments that one entry is
    // all there is, and the checker picks the merge's five units itself.
    options.argv = {OPACITY_CHECK_PATH};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    const testsupport::ChildResult result = testsupport::runProgram(options);
    // These checks do not stop the helper, so the caller still gets the result to compare. A run
    // ended by a signal, a changed table or a fort.2 left behind fails whichever test made the
    // call.
    EXPECT_EQ(result.termSignal, 0);
    for (std::size_t v = 0; v < 5; ++v) testsupport::expectUnchanged(path(v), before[v]);
    EXPECT_FALSE(testsupport::fileExists(dir_ + "/fort.2"));
    return result;
  }

  // v is the table's index from 0 to 4, not its velocity: index 3 is fort.14, the table for 4
  // km/s.
  std::string path(std::size_t v) const { return dir_ + "/fort." + std::to_string(11 + v); }

  std::string dir_;
  std::string realDir_;
};

TEST_F(Check, SampleTablesAreClean) {
  // Both ways of choosing the files must give status 0 and print nothing at all, on either stream.
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "five files named" : "the merge's five units");
    const testsupport::ChildResult r = named ? check(sampleTables()) : check(sampleTables(), {});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// One table at a time with one fault: what is reported, and the status.
TEST_F(Check, EachFaultAtItsPlace) {
  const Tables& s = sampleTables();
  const struct {
    const char* what;
    std::size_t v;
    std::string table;
    int status;
    std::string out;
  } cases[] = {
      {"a letter in a field", 0, withText(s[0], 14, 15, "a"), 2,
       "fort.11:14:13: error: field \"-3a05\" in columns 13-17 is not a number: \"a\" in column 15 belongs to no "
       "number\n"},
      {"a second point", 0, withText(s[0], 14, 13, "1.2.3"), 2,
       "fort.11:14:13: error: field \"1.2.3\" in columns 13-17 is not a number: a second point in column 16\n"},
      {"a sign after exponent digits", 0, withText(s[0], 15, 7, "12-1-"), 2,
       "fort.11:15:7: error: field \"12-1-\" in columns 7-11 is not a number: a sign after the exponent digits, "
       "column 11\n"},
      {"an incomplete special value", 0, withText(s[0], 15, 7, "Infin"), 2,
       "fort.11:15:7: error: field \"Infin\" in columns 7-11 is not a number: the field ends before its special "
       "value (Inf, Infinity, NaN) is complete\n"},
      {"non-printing bytes escaped", 0, withText(s[0], 15, 7, std::string("1\x1A\0 2", 5)), 2,
       "fort.11:15:7: error: field \"1\\x1a\\0 2\" in columns 7-11 is not a number: \"\\x1a\" in column 8 belongs to "
       "no number\n"},
      {"a carriage return after the number", 0, withText(s[0], 15, 7, " 12\r "), 2,
       "fort.11:15:7: error: field \" 12\\r \" in columns 7-11 is not a number: \"\\r\" in column 10 belongs to no "
       "number\n"},
      {"a value too large for single precision", 1, withText(s[1], 301, 7, " 1E40"), 2,
       "fort.12:301:7: error: field \" 1E40\" in columns 7-11 is not a number: the value is too large for single "
       "precision\n"},
      {"a comma", 0, withText(s[0], 14, 10, ","), 1,
       "fort.11:14:7: warning: a comma in column 10 ends the field \"-33\" early; the rest of the line is read 1 "
       "column to the left of its fields\n"
       "fort.11:14:11: warning: column 11 holds \"5\", which the merge skips\n"},
      {"a comma in a field's last column", 0, withText(s[0], 14, 11, ","), 1,
       "fort.11:14:7: warning: a comma in column 11 ends the field \"-330\" early; the rest of the line keeps its "
       "columns\n"},
      {"a point", 2, withText(s[2], 14, 7, "-3.30"), 1,
       "fort.13:14:7: warning: field \"-3.30\" in columns 7-11 has a point and no exponent: it reads as -0.0033, "
       "10^-3 times what it shows\n"},
      {"a value the merged table shows as asterisks", 3, withText(s[3], 14, 7, " 1E4 "), 1,
       "fort.14:14:7: warning: field \" 1E4 \" in columns 7-11 reads as 10000, which the merged table cannot show: "
       "its 7-column field is written as asterisks\n"},
      {"NaN", 3, withText(s[3], 14, 7, "  NaN"), 1,
       "fort.14:14:7: warning: field \"  NaN\" in columns 7-11 reads as NaN\n"},
      {"a short table", 1, firstLines(s[1], 100), 2,
       "fort.12:101:1: error: the table ends early, at block 13 of 42, data line 4: 30 of 57 values read\n"},
      {"a table one line short", 1, firstLines(s[1], 305), 2,
       "fort.12:306:1: error: the table ends early, at block 42 of 42, data line 6: 50 of 57 values read\n"},
      {"a header-only file", 4, firstLines(s[4], 12), 2,
       "fort.15:13:1: error: the table ends early, at the head of block 1 of 42\n"},
      {"an empty file", 2, "", 2, "fort.13:1:1: error: the table ends early, at header line 1 of 12\n"},
      {"a line holding only 0x1A", 2, withLine(s[2], 50, "\x1A"), 2,
       "fort.13:50:1: error: line 50 holds only 0x1A, which ends the table for the merge; the table ends early, at "
       "block 6 of 42, data line 2: 10 of 57 values read\n"},
      {"a block head naming the wrong log P", 0, withText(s[0], 20, 11, "-3.25"), 1,
       "fort.11:20:11: warning: block 2 of 42 names LOG P = -3.25; the grid's log P there is -3.50\n"},
      {"a data line labelled off the grid", 0, withText(s[0], 16, 2, "3.60"), 1,
       "fort.11:16:2: warning: data line 3 of block 1 is labelled 3.60; the grid's log T of its first value is "
       "3.70\n"},
      {"a header naming the wrong velocity", 3, withText(s[3], 1, 54, "5"), 1,
       "fort.14:1:54: warning: the table names 5 KM/S, but unit 14 is the table for 4 km/s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables tables = s;
    tables[c.v] = c.table;
    const testsupport::ChildResult r = check(tables);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, summaryOf(r.out));
  }
}

TEST_F(Check, TablesInTheWrongPlace) {
  const Tables& s = sampleTables();
  const struct {
    const char* what;
    Tables tables;
    std::string out;
  } cases[] = {
      {"neighbours swapped",
       {s[0], s[2], s[1], s[3], s[4]},
       "fort.12:1:54: warning: the table names 2 KM/S, but unit 12 is the table for 1 km/s (and so do 42 more of "
       "its lines)\n"
       "fort.13:1:54: warning: the table names 1 KM/S, but unit 13 is the table for 2 km/s (and so do 42 more of "
       "its lines)\n"
       "fort.12: warning: fort.12 and fort.13 look swapped: as given, the coefficients of fort.13 (2 km/s) are "
       "lower than those of fort.12 (1 km/s) at 2394 of the 2394 grid points where the two differ; exchanged, they "
       "rise with velocity\n"},
      {"0 with 8 km/s",
       {s[4], s[1], s[2], s[3], s[0]},
       "fort.11:1:54: warning: the table names 8 KM/S, but unit 11 is the table for 0 km/s (and so do 42 more of "
       "its lines)\n"
       "fort.15:1:54: warning: the table names 0 KM/S, but unit 15 is the table for 8 km/s (and so do 42 more of "
       "its lines)\n"
       "fort.11: warning: fort.11 and fort.15 look swapped: as given, the coefficients of fort.12 (1 km/s) are "
       "lower than those of fort.11 (0 km/s) at 2394 of the 2394 grid points where the two differ; exchanged, they "
       "rise with velocity\n"},
      {"one table twice",
       {s[0], s[1], s[1], s[3], s[4]},
       "fort.13: warning: its values equal those of fort.12, given for 1 km/s; this one is given for 2 km/s\n"
       "fort.13:1:54: warning: the table names 1 KM/S, but unit 13 is the table for 2 km/s (and so do 42 more of "
       "its lines)\n"},
      // Its values are all 0 for the merge, which would look out of order;
      // the file is said to be UTF-16 and takes no part.
      {"one table UTF-16",
       {s[0], utf16LittleEndian(s[1]), s[2], s[3], s[4]},
       "fort.12: warning: the file is UTF-16 (NULs in every other byte of line 1): the merge reads it byte by byte, "
       "and every value reads as 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::ChildResult r = check(c.tables);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, summaryOf(r.out));
  }
}

// Two tables out of order that no single exchange puts right: each pair is
// listed instead.
TEST_F(Check, PairsOutOfOrderWithoutOneExchange) {
  const Tables& s = sampleTables();
  const testsupport::ChildResult r =
      check({s[1], s[0], s[2], s[4], s[3]}, {"fort.11", "fort.12", "fort.13", "fort.14", "fort.15"});
  EXPECT_EQ(r.exitStatus, 1);
  const Lines out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 6U) << r.out;
  EXPECT_EQ(out[4],
            "fort.12: warning: the coefficients are lower than those of fort.11 (0 km/s) at 2394 of the 2394 grid "
            "points where the two differ");
  EXPECT_EQ(out[5],
            "fort.15: warning: the coefficients are lower than those of fort.14 (4 km/s) at 2394 of the 2394 grid "
            "points where the two differ");
}

// Twenty errors are listed, then a note, and the file is checked no further.
TEST_F(Check, ErrorsPerFileAreLimited) {
  Tables tables = sampleTables();
  // 59 bytes from column 7 reach column 65 and so fill all ten fields of the line. Three such
  // lines hold 30 faulty fields, well past the limit of 20.
  for (std::size_t line = 14; line <= 16; ++line) tables[1] = withText(tables[1], line, 7, std::string(59, 'x'));
  const testsupport::ChildResult r = check(tables);
  EXPECT_EQ(r.exitStatus, 2);
  const Lines out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 21U) << r.out;
  EXPECT_EQ(out[19].rfind("fort.12:15:61: error: field \"xxxxx\" in columns 61-65", 0), 0U) << out[19];
  EXPECT_EQ(out[20], "fort.12:16:7: note: more errors follow; after 20 the rest of this file is not checked");
}

// Twenty warnings are listed, then a note; checking goes on, so an error
// after them is still found.
TEST_F(Check, WarningsPerFileAreLimited) {
  const auto withPoints = [](std::string table) {
    for (std::size_t line = 14; line <= 16; ++line) {
      for (std::size_t column = 7; column <= 61; column += 6) table = withText(table, line, column, "1.000");
    }
    return table;
  };
  Tables tables = sampleTables();
  tables[0] = withText(withPoints(tables[0]), 294, 7, "x");
  const testsupport::ChildResult r = check(tables);
  EXPECT_EQ(r.exitStatus, 2);
  const Lines out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 22U) << r.out;
  EXPECT_EQ(out[19].rfind("fort.11:15:61: warning: field \"1.000\"", 0), 0U) << out[19];
  EXPECT_EQ(out[20], "fort.11:16:7: note: more warnings follow; after 20 they are not listed");
  EXPECT_EQ(out[21].rfind("fort.11:294:7: error: ", 0), 0U) << out[21];

  // The comparisons of the tables are no field warnings: past the limit
  // they are still listed.
  const testsupport::ChildResult swapped = check(
      {sampleTables()[0], sampleTables()[2], withPoints(sampleTables()[1]), sampleTables()[3], sampleTables()[4]});
  EXPECT_EQ(swapped.exitStatus, 1);
  EXPECT_NE(swapped.out.find("\nfort.12: warning: fort.12 and fort.13 look swapped"), std::string::npos) << swapped.out;
}

// A file that cannot be read is reported with the system's reason, and the
// next file is still checked.
TEST_F(Check, UnreadableFilesAndTheNextOne) {
  Tables tables = sampleTables();
  tables[4] = withText(tables[4], 14, 15, "a");
  ASSERT_EQ(mkdir((dir_ + "/tables").c_str(), 0755), 0);
  const testsupport::ChildResult r = check(tables, {"missing.dat", "tables", "fort.15"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err,
            "opacity_check: missing.dat: No such file or directory\n"
            "opacity_check: tables: Is a directory\n"
            "3 errors in 3 files\n");
  EXPECT_EQ(r.out.rfind("fort.15:14:13: error: field", 0), 0U) << r.out;
}

// A name's bytes that do not print are shown as \\xHH in findings and in
// messages, so no name splits a finding or reaches the terminal raw; and
// standard output is flushed before each message, so that a log of both
// reads in order, with the summary last.
TEST_F(Check, NamesShownSafelyAndMessagesInOrder) {
  Tables tables = sampleTables();
  const std::string shifted = withLine(tables[0], 40, " " + testsupport::splitLines(tables[0])[39]);
  const std::string oddName = "bad\nname\x1b[31mRED.dat";
  testsupport::writeFile(dir_ + "/" + oddName, shifted);
  const testsupport::ChildResult odd = check(tables, {oddName, "miss\x1bing"});
  EXPECT_EQ(odd.exitStatus, 2);
  EXPECT_EQ(odd.out,
            "bad\\x0aname\\x1b[31mRED.dat:40:12: warning: column 12 holds \"2\", which the merge skips: the "
            "line looks shifted 1 column to the right\n");
  EXPECT_EQ(odd.err, "opacity_check: miss\\x1bing: No such file or directory\n1 warning and 1 error in 2 files\n");
  // Printing UTF-8 is shown as it is; a lone continuation byte and a C1
  // control in UTF-8 are not.
  const std::string utf8Name = "t\xC3\xA9\x80\xC2\x9B.dat";
  testsupport::writeFile(dir_ + "/" + utf8Name, shifted);
  EXPECT_EQ(check(tables, {utf8Name}).out.rfind("t\xC3\xA9\\x80\\xc2\\x9b.dat:40:12: warning:", 0), 0U);

  tables[0] = shifted;
  tables[2] = withText(tables[2], 14, 15, "a");
  testsupport::ChildOptions options = testsupport::programOptions(dir_);
  options.argv = {OPACITY_CHECK_PATH, "fort.11", "missing.dat", "fort.13"};
  options.inChild = [] { dup2(STDOUT_FILENO, STDERR_FILENO); };
  for (std::size_t v = 0; v < 5; ++v) testsupport::writeFile(path(v), tables[v]);
  const testsupport::ChildResult log = testsupport::runProgram(options);
  const Lines lines = testsupport::splitLines(log.out);
  ASSERT_EQ(lines.size(), 4U) << log.out;
  EXPECT_EQ(lines[0].rfind("fort.11:40:12: warning: ", 0), 0U);
  EXPECT_EQ(lines[1], "opacity_check: missing.dat: No such file or directory");
  EXPECT_EQ(lines[2].rfind("fort.13:14:13: error: ", 0), 0U);
  EXPECT_EQ(lines[3], "1 warning and 2 errors in 3 files");
}

// "-" is standard input, and a file of that name is reached as ./-; -h is
// --help.
TEST_F(Check, StandardInputAndShortHelp) {
  Tables tables = sampleTables();
  const std::string shifted = withLine(tables[1], 40, " " + testsupport::splitLines(tables[1])[39]);
  testsupport::writeFile(dir_ + "/shifted.dat", shifted);
  testsupport::writeFile(dir_ + "/-", shifted);
  const std::string finding = ":40:12: warning: column 12 holds ";
  testsupport::ChildOptions options = testsupport::programOptions(dir_);
  options.stdinPath = dir_ + "/shifted.dat";
  for (const auto& [arguments, out] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-"}, "<stdin>"}, {{"--", "-"}, "<stdin>"}, {{"./-"}, "./-"}}) {
    options.argv = {OPACITY_CHECK_PATH};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    const testsupport::ChildResult r = testsupport::runProgram(options);
    EXPECT_EQ(r.exitStatus, 1) << arguments.back();
    EXPECT_EQ(r.out.rfind(out + finding, 0), 0U) << r.out;
    EXPECT_EQ(r.err, "1 warning in 1 file\n");
  }
  const testsupport::ChildResult shortHelp = check(tables, {"-h"});
  EXPECT_EQ(shortHelp.exitStatus, 0);
  EXPECT_EQ(shortHelp.out, check(tables, {"--help"}).out);
  for (const char* shown : {"FILE:LINE:COLUMN: severity: message", "--"}) {
    EXPECT_NE(shortHelp.out.find(shown), std::string::npos) << shown;
  }
}

// Without arguments the files are the merge's units, named as it names them.
TEST_F(Check, UnitsResolvedAsTheMergeResolvesThem) {
  Tables tables = sampleTables();
  testsupport::writeFile(dir_ + "/other.dat", withText(tables[2], 14, 15, "a"));
  const testsupport::ChildResult r = check(tables, {}, {{"FORT13", "other.dat"}});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out.rfind(realDir_ + "/other.dat:14:13: error: field \"-3a51\"", 0), 0U) << r.out;
  const testsupport::ChildResult blank = check(tables, {}, {{"FORT12", " "}});
  EXPECT_EQ(blank.exitStatus, 2);
  EXPECT_EQ(blank.err, "opacity_check: unit 12: file name specification error\n1 error in 5 files\n");
}

// A unit that cannot be read is named by the checker, so the merge's reason
// comes without its unit and file, whichever words lead into them.
TEST(CheckReason, EveryMergeMessageWithoutItsUnitAndFile) {
  EXPECT_EQ(check::mergeReason(recordio::RunErrorNumber::CannotAccessWorkingDirectory),
            "Cannot access current working directory");
  EXPECT_EQ(check::mergeReason(recordio::RunErrorNumber::CannotStatFile), "cannot stat file");
  for (const recordio::RunErrorMessage& row : recordio::RUN_ERROR_MESSAGES) {
    const std::string_view reason = check::mergeReason(row.number);
    EXPECT_FALSE(reason.empty()) << row.text;
    EXPECT_EQ(reason.find('%'), std::string_view::npos) << row.text;
    EXPECT_EQ(std::string_view(row.text).rfind(reason, 0), 0U) << row.text;
  }
}

// The units and velocities that the usage and the man page name are the
// merge's own.
TEST_F(Check, UsageAndManPageNameTheMergesUnits) {
  std::string kms;      // "0, 1, 2, 4 and 8", as the man page writes them
  std::string helpKms;  // "0, 1, 2, 4, 8", as the usage does
  for (int v = 0; v < merge::NV; ++v) {
    if (v != 0) kms += v + 1 == merge::NV ? " and " : ", ";
    if (v != 0) helpKms += ", ";
    kms += std::to_string(merge::VELOCITIES_KMS[v]);
    helpKms += std::to_string(merge::VELOCITIES_KMS[v]);
  }
  const std::string first = std::to_string(merge::inputUnit(1));
  const std::string last = std::to_string(merge::inputUnit(merge::NV));
  const testsupport::ChildResult help = check(sampleTables(), {"--help"});
  std::string flat = help.out;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  for (const std::string& phrase :
       {"(" + helpKms + " km/s)", "FORT" + first + " .. FORT" + last, "fort." + first + " .. fort." + last}) {
    EXPECT_NE(flat.find(phrase), std::string::npos) << phrase << " in\n" << help.out;
  }
  const std::string page = testsupport::readFile(OPACITY_SOURCE_DIR "/doc/opacity_check.1");
  for (const std::string& phrase : {"units " + first + " to " + last, ".BR FORT" + first + " \" .. \" FORT" + last,
                                    ".IR fort." + first + " \" .. \" fort." + last, kms + " km/s"}) {
    EXPECT_NE(page.find(phrase), std::string::npos) << phrase << " in doc/opacity_check.1";
  }
}

TEST_F(Check, HelpAndVersion) {
  const testsupport::ChildResult help = check(sampleTables(), {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("Usage: opacity_check [OPTION] [--] [FILE...]\n", 0), 0U) << help.out;
  const testsupport::ChildResult version = check(sampleTables(), {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "opacity_check " OPACITY_VERSION "\n");
  const testsupport::ChildResult unknown = check(sampleTables(), {"--fast"});
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err.rfind("opacity_check: unknown option --fast\n", 0), 0U) << unknown.err;
}

}  // namespace
