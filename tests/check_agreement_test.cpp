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
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/hostile_tables.h"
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
      EXPECT_EQ(check.err, "");
      std::vector<float> store(57 * 42);
      testsupport::ModelStop stop;
      const int modelled = testsupport::modelTable(c.table, store.data(), &stop);
      ASSERT_EQ(merge.exitStatus, modelled) << merge.err;
      const std::string error = firstError(check.out);
      if (modelled == 0) {
        EXPECT_EQ(error, "") << check.out;
        EXPECT_NE(check.exitStatus, 2);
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

TEST_F(CheckAgreement, HostileBytesInDataLines) { expectAgreement(testsupport::hostileBytesInDataLines()); }

TEST_F(CheckAgreement, EndOfFileMarksAndOddLines) { expectAgreement(testsupport::endOfFileAndOddLines()); }

TEST_F(CheckAgreement, RandomBytes) { expectAgreement(testsupport::randomByteTables()); }

TEST_F(CheckAgreement, MutatedSampleTables) { expectAgreement(testsupport::mutatedSampleTables()); }

}  // namespace
