// SPDX-License-Identifier: MIT
// The program built with every coefficient column of MERGED_RECORD one
// wider, and the column-header line with it (tests/CMakeLists.txt makes the
// variant): it writes the sample merge with each coefficient moved one
// column further right, header included, so the edit list, its declared use
// and the writer's items all followed the one change.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "merge/grid.h"
#include "merge/input_table.h"
#include "merge/merged_record.h"
#include "support/child_process.h"
#include "support/sample_tables.h"

namespace {

using merge::MERGED_RECORD;
using testsupport::Lines;

TEST(MergedRecord, WiderCoefficientColumnsFollowThroughTheWriter) {
  const std::string dir = testsupport::makeTempDir();
  for (std::size_t v = 0; v < testsupport::sampleTables().size(); ++v) {
    testsupport::writeFile(dir + "/fort." + std::to_string(merge::inputUnit(static_cast<int>(v) + 1)),
                           testsupport::sampleTables()[v]);
  }
  testsupport::ChildOptions options = testsupport::programOptions(dir);
  options.argv = {OPACITY_MERGE_WIDER_COEFFICIENTS_PATH};
  const testsupport::ChildResult r = testsupport::runProgram(options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Lines written = testsupport::splitLines(testsupport::readFile(dir + "/fort.2"));
  testsupport::removeTree(dir);

  // A blank before each coefficient field, header line included: every
  // sample value fits its field as it was.
  const std::size_t first = static_cast<std::size_t>(merge::firstColumn(merge::firstOpacityColumn()) - 1);
  const std::size_t width = static_cast<std::size_t>(MERGED_RECORD[merge::firstOpacityColumn()].width);
  Lines expected = testsupport::splitLines(testsupport::sampleMerged());
  for (std::size_t line = 1; line < expected.size(); ++line) {
    for (std::size_t v = merge::NV; v-- > 0;) expected[line].insert(first + width * v, 1, ' ');
  }
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(written[1], expected[1]);
  for (std::size_t line = 0; line < expected.size(); ++line) {
    ASSERT_EQ(written[line], expected[line]) << "line " << line + 1;
  }
}

}  // namespace
