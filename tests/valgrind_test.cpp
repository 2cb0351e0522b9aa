// SPDX-License-Identifier: MIT
// The built program under valgrind's memcheck: a complete run, and one
// that ends with a diagnostic in the middle of a table, with no error and no
// leak.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

#include "support/child_process.h"
#include "support/diagnostics.h"
#include "support/sample_tables.h"
#include "support/scratch_run.h"

namespace {

using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::dataLine;
using testsupport::errorLine;
using testsupport::joinLines;
using testsupport::Lines;
using testsupport::sampleMerged;
using testsupport::sampleTables;
using testsupport::splitLines;
using testsupport::Tables;
using testsupport::UNDER_ASAN;

using Valgrind = testsupport::ScratchRun;

// What the program wrote on standard error, without valgrind's own notes
// ("--pid-- ..."): valgrind 3.19 does not know openat2 and says so once,
// and the program then takes its path without that call.
std::string programErr(const std::string& err) {
  static const std::regex NOTE(R"(^--[0-9]+-- .*$)");
  std::string kept;
  for (const std::string& line : splitLines(err)) {
    if (!std::regex_match(line, NOTE)) kept += line + "\n";
  }
  return kept;
}

// On the dynamically linked twin of the program: in a static executable
// memcheck cannot follow the heap and reports the C library's own start-up.
TEST_F(Valgrind, CleanUnderValgrind) {
  if (UNDER_ASAN) GTEST_SKIP() << "machine: valgrind cannot run a program built with AddressSanitizer";
  const std::string valgrind = testsupport::findOnPath("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "missing: valgrind is not installed (script/bootstrap test installs it)";

  // A complete run, and one that ends in the middle of a table with a diagnostic.
  Lines broken = splitLines(sampleTables()[1]);
  broken[dataLine(9, 4)].replace(6, 5, " 1..2");
  const struct {
    std::string table12;
    int status;
  } cases[] = {{sampleTables()[1], 0}, {joinLines(broken), 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    Tables tables = sampleTables();
    tables[1] = c.table12;
    writeTables(tables);
    unlink(path("fort.2").c_str());
    ChildOptions o = options();
    o.argv = {valgrind, "-q", "--error-exitcode=1", "--leak-check=full", OPACITY_MERGE_DYNAMIC_PATH};
    o.timeoutSeconds = 240;
    ChildResult r = testsupport::runProgram(o);
    r.err = programErr(r.err);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(testsupport::readFile(path("fort.2")) == sampleMerged());
    } else {
      EXPECT_EQ(splitLines(r.err).at(0), errorLine(64, 12, realDir_ + "/fort.12")) << r.err;
      EXPECT_EQ(r.err.find("=="), std::string::npos) << r.err;
    }
  }
}

}  // namespace
