// SPDX-License-Identifier: MIT
// End-to-end runs of the built opacity_merge on the sample tables and on
// damaged copies of them, each in a fresh working directory with the default
// file names fort.11 .. fort.15 and fort.2. Every scenario checks the exit
// status, the exact diagnostic lines (the traceback after them varies, so
// only its header line is checked), what became of the merged table, and
// that no input table was changed.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/child_process.h"
#include "support/diagnostics.h"
#include "support/file_state.h"
#include "support/sample_tables.h"

namespace {

using testsupport::dataLine;
using testsupport::joinLines;
using testsupport::Lines;
using testsupport::splitLines;

// Puts five characters into the field of log T index t of row p.
void setField(Lines& table, int p, int t, const std::string& text) {
  std::string& line = table[dataLine(p, (t - 1) / 10 + 1)];
  line.replace(static_cast<std::size_t>(6 + 6 * ((t - 1) % 10)), 5, text);
}

// Puts a 7-character opacity field for velocity table v into the merged record (t, p).
void setOpacity(Lines& merged, int t, int p, int v, const std::string& text) {
  // Two heading lines come first, then 42 records for each t, with p running fastest. The last
  // record (57, 42) is at index 2 + 56 * 42 + 41 = 2395. The fields start at offset 10 and are
  // seven wide, so v = 5 covers offsets 38 to 44.
  merged[static_cast<std::size_t>(2 + (t - 1) * 42 + (p - 1))].replace(static_cast<std::size_t>(10 + 7 * (v - 1)), 7,
                                                                       text);
}

// What a scenario starts from; setup edits it.
struct Inputs {
  std::array<std::optional<Lines>, 5> tables;  // nullopt: the file is missing
  std::array<const char*, 5> lineEnd = {"\n", "\n", "\n", "\n", "\n"};
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args;
  bool oldMerged = false;  // a longer fort.2 exists before the run
};

// Expected state of fort.2 after the run. Untouched compares with the state recorded beforehand,
// so a scenario that uses it must also set oldMerged.
enum class Merged { Absent, Untouched, Written };

// One row of the table below. The setup function is called unconditionally and must not be null,
// while expectEdits may be. An empty diagnostic demands an entirely empty error output, not merely
// an unchecked one.
struct Scenario {
  const char* name;
  std::function<void(Inputs&)> setup;
  // In the failing rows this equals the number in parentheses in the severe line.
  int status;
  // Diagnostic lines before the traceback; "@" stands for the working directory.
  Lines diagnostic;
  Merged merged;
  std::function<void(Lines&)> expectEdits;  // applied to the sample merged table
};

const Scenario SCENARIOS[] = {
    {"FiveGoodTables", [](Inputs&) {}, 0, {}, Merged::Written, nullptr},
    {"ArgumentsIgnored",
     [](Inputs& in) {
       // Even an argument that names the output file must leave the result the same as a run
       // without arguments.
       in.args = {"-h", "fort.2", "--help"};
     },
     0,
     {},
     Merged::Written,
     nullptr},
    {"ThirdTableMissing",
     [](Inputs& in) { in.tables[2].reset(); },
     29,
     {"recio: No such file or directory", "recio: severe (29): file not found, unit 13, file @/fort.13"},
     Merged::Absent,
     nullptr},
    {"ThirdTableMissingOldMergedKept",
     [](Inputs& in) {
       in.tables[2].reset();
       // With an earlier result in place, the failure must neither truncate nor rewrite it.
       in.oldMerged = true;
     },
     29,
     {"recio: No such file or directory", "recio: severe (29): file not found, unit 13, file @/fort.13"},
     Merged::Untouched,
     nullptr},
    {"TableOneLineShort",
     [](Inputs& in) { in.tables[1]->pop_back(); },
     24,
     {"recio: severe (24): end-of-file during read, unit 12, file @/fort.12"},
     Merged::Absent,
     nullptr},
    {"TableOneLineShortOldMergedKept",
     [](Inputs& in) {
       // The damage is at the very end of the fifth table, so the old result must survive even a
       // failure that only the last input can reveal.
       in.tables[4]->pop_back();
       in.oldMerged = true;
     },
     24,
     {"recio: severe (24): end-of-file during read, unit 15, file @/fort.15"},
     Merged::Untouched,
     nullptr},
    {"LinesAfterTheLastBlockNeverRead",
     [](Inputs& in) {
       for (auto& t : in.tables) {
         // Letters in a field that is read end the run with error 64, as LettersInAFieldOfUnit13
         // shows, so status 0 here means these lines were not converted.
         t->emplace_back("  garbage abcde 1.2.3 ,,,,, xyz");
         t->emplace_back(" 3.30 -1E99 NaN() 12e+-3 @@@@@ ");
       }
     },
     0,
     {},
     Merged::Written,
     nullptr},
    {"CarriageReturnLineFeed",
     [](Inputs& in) {
       // Only the inputs get the carriage returns. The merged table is still compared with the
       // unchanged sample, so one that leaked through would show up as a difference.
       in.lineEnd = {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n"};
     },
     0,
     {},
     Merged::Written,
     nullptr},
    {"NoTrailingColumn",
     [](Inputs& in) {
       // Lines lose all their trailing blanks and so end at different columns, yet must read as if
       // the blanks were there.
       for (auto& t : in.tables)
         for (auto& line : *t)
           while (!line.empty() && line.back() == ' ') line.pop_back();
     },
     0,
     {},
     Merged::Written,
     nullptr},
    {"SixthDataLineEndsAfterColumn35",
     [](Inputs& in) { (*in.tables[2])[dataLine(7, 6)].resize(35); },
     0,
     {},
     Merged::Written,
     [](Lines& m) {
       // The sixth data line holds t = 51 to 60. The field of t = 55 ends at column 35 and
       // survives the cut, but t = 56 starts at offset 6 + 6 * 5 = 36 and is gone. Missing fields
       // read as zero, and the merged table stops at t = 57, so two records change.
       setOpacity(m, 56, 7, 3, "  0.000");
       setOpacity(m, 57, 7, 3, "  0.000");
     }},
    {"LettersInAFieldOfUnit13",
     [](Inputs& in) { setField(*in.tables[2], 30, 23, "  abc"); },
     64,
     {"recio: severe (64): input conversion error, unit 13, file @/fort.13"},
     Merged::Absent,
     nullptr},
    {"Fort11Blank",
     [](Inputs& in) {
       // A variable that is set but blank is an error, not a reason to fall back to fort.11, which
       // exists here.
       in.env.push_back({"FORT11", "   "});
     },
     43,
     {"recio: severe (43): file name specification error, unit 11, file \"Unknown\""},
     Merged::Absent,
     nullptr},
    {"Fort2DeviceFull",
     [](Inputs& in) {
       // Writes to this Linux device fail with "no space". The output goes there instead of the
       // working directory, hence no fort.2 is expected.
       in.env.push_back({"FORT2", "/dev/full"});
     },
     38,
     {"recio: No space left on device", "recio: severe (38): error during write, unit 2, file /dev/full"},
     Merged::Absent,
     nullptr},
    {"OpacityTooWideForItsField",
     [](Inputs& in) {
       // An exponent in the field switches the scale factor off, so this reads as 1000. Written
       // with three decimals it needs eight characters, one more than the field has, and comes out
       // as asterisks. The -100.000 below overflows in the same way.
       setField(*in.tables[0], 1, 1, "  1E3");
       setField(*in.tables[3], 42, 57, " -1E2");
       setField(*in.tables[4], 42, 57, "999.9");  // scaled by 10^-3 like any field without exponent
     },
     0,
     {},
     Merged::Written,
     [](Lines& m) {
       setOpacity(m, 1, 1, 1, "*******");
       setOpacity(m, 57, 42, 4, "*******");
       // 999.9 becomes 0.9999 after scaling, which rounds to 1.000 at three decimals and still
       // fits.
       setOpacity(m, 57, 42, 5, "  1.000");
     }},
    {"LongerOldMergedTableCut", [](Inputs& in) { in.oldMerged = true; }, 0, {}, Merged::Written, nullptr},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains the searched
  // string cannot make the loop endless. The searched string must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class EndToEnd : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override { dir_ = testsupport::makeTempDir(); }
  void TearDown() override { testsupport::removeTree(dir_); }
  std::string dir_;
};

TEST_P(EndToEnd, Run) {
  const Scenario& scenario = GetParam();
  Inputs in;
  for (int v = 0; v < 5; ++v) in.tables[v] = splitLines(testsupport::sampleTables()[v]);
  scenario.setup(in);

  std::array<std::string, 5> inputPaths;
  std::array<std::optional<testsupport::FileState>, 5> before;
  for (int v = 0; v < 5; ++v) {
    inputPaths[v] = dir_ + "/fort." + std::to_string(11 + v);
    // The empty entry left in before marks this table as missing, and the check after the run then
    // demands that the program did not create it.
    if (!in.tables[v]) continue;
    testsupport::writeFile(inputPaths[v], joinLines(*in.tables[v], in.lineEnd[v]));
    testsupport::ageFile(inputPaths[v]);
    // Recorded after ageFile, so that whatever ageFile alters belongs to the baseline and is not
    // taken for a change made by the program.
    before[v] = testsupport::fileState(inputPaths[v]);
  }
  const std::string mergedPath = dir_ + "/fort.2";
  std::optional<testsupport::FileState> oldMerged;
  if (in.oldMerged) {
    // 3000 lines of 101 bytes are well beyond the 2396 lines of a merged table, so a tail left by
    // a run that failed to truncate would be noticed.
    Lines old(3000, std::string(100, 'x'));
    testsupport::writeFile(mergedPath, joinLines(old));
    testsupport::ageFile(mergedPath);
    oldMerged = testsupport::fileState(mergedPath);
  }

  testsupport::ChildOptions options;
  options.argv = {testsupport::programPath()};
  options.argv.insert(options.argv.end(), in.args.begin(), in.args.end());
  options.workDir = dir_;
  // Variables inherited from the shell running the tests could redirect a unit, as the scenarios
  // with FORT11 and FORT2 do on purpose.
  options.unsetEnv = {"FORT0", "FORT2", "FORT11", "FORT12", "FORT13", "FORT14", "FORT15"};
  options.setEnv = in.env;
  const testsupport::ChildResult result = testsupport::runProgram(options);

  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitStatus, scenario.status) << result.err;
  EXPECT_EQ(result.out, "");
  if (scenario.diagnostic.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    const Lines err = splitLines(result.err);
    const std::string cwd = testsupport::realPath(dir_);
    // Strictly more lines are required, because the traceback header is read at the index just
    // past the diagnostic.
    ASSERT_GT(err.size(), scenario.diagnostic.size()) << result.err;
    for (std::size_t i = 0; i < scenario.diagnostic.size(); ++i)
      EXPECT_EQ(err[i], replaceAll(scenario.diagnostic[i], "@", cwd)) << "line " << i + 1;
    EXPECT_EQ(err[scenario.diagnostic.size()], testsupport::tracebackHeader());
  }

  for (int v = 0; v < 5; ++v) {
    const bool exists = testsupport::fileExists(inputPaths[v]);
    if (!before[v]) {
      EXPECT_FALSE(exists) << inputPaths[v] << " was created";
      continue;
    }
    ASSERT_TRUE(exists) << inputPaths[v];
    testsupport::expectUnchanged(inputPaths[v], *before[v]);
  }

  const bool merged = testsupport::fileExists(mergedPath);
  switch (scenario.merged) {
    case Merged::Absent:
      EXPECT_FALSE(merged) << "a merged table was created";
      break;
    case Merged::Untouched:
      ASSERT_TRUE(merged);
      testsupport::expectUnchanged(mergedPath, *oldMerged);
      break;
    case Merged::Written: {
      ASSERT_TRUE(merged) << "no merged table";
      const std::string bytes = testsupport::readFile(mergedPath);
      Lines expected = splitLines(testsupport::sampleMerged());
      // 2 + 57 * 42 lines. This is asserted before the edits, since setOpacity indexes the lines
      // without a bounds check.
      ASSERT_EQ(expected.size(), 2396u);
      if (scenario.expectEdits) scenario.expectEdits(expected);
      const Lines actual = splitLines(bytes);
      // Not an ASSERT, so a table of the wrong length still gets its differing lines listed below.
      EXPECT_EQ(actual.size(), 2396u);
      EXPECT_EQ(bytes.back(), '\n');
      // Report the first differing lines rather than two 190 kB strings.
      int shown = 0;
      for (std::size_t i = 0; i < expected.size() && i < actual.size() && shown < 5; ++i)
        if (actual[i] != expected[i]) {
          ADD_FAILURE() << "line " << i + 1 << "\n  expected: " << expected[i] << "\n  actual:   " << actual[i];
          ++shown;
        }
      // The verdict on the whole content, byte for byte; the loop above only locates differences
      // and stops after five.
      EXPECT_TRUE(bytes == joinLines(expected));
      break;
    }
  }
}

// GoogleTest requires these names to be unique and made of letters and digits, which limits what a
// scenario may be called.
INSTANTIATE_TEST_SUITE_P(Scenarios, EndToEnd, testing::ValuesIn(SCENARIOS),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
