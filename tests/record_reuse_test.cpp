// SPDX-License-Identifier: MIT
// Successive records are built in the same unit buffer: nothing the last
// record left there may show in the next, whatever moves, shrinks or grows
// between them. Every case is a run of write transfers on unit 2 in a child
// process, checked byte for byte against what the file must hold.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/record_output.h"
#include "support/child_process.h"

namespace {

using namespace recordio;

// One write: the edit list and the values its data edits use up. A list that only holds a literal
// comes with no values.
struct Transfer {
  std::vector<EditItem> list;
  std::vector<float> values;
};

// The transfers run in order in one process, so each finds the buffer as the one before left it.
// The expected text is the whole file, with a line feed after each record.
struct ReuseCase {
  const char* name;
  std::vector<Transfer> transfers;
  std::string expected;
};

void run(const std::vector<Transfer>& transfers) {
  for (const Transfer& t : transfers) {
    // t is const, so its own data() would point to const float; the copy gives a writable pointer
    // and lives until the write has returned.
    std::vector<float> values = t.values;
    const IoItem items[] = {IoItem::run(values.data(), static_cast<std::int32_t>(values.size()), 1)};
    // Without values the item made above would cover zero elements, so an empty item list is
    // passed in its place.
    writeFormatted(2, EditList(t.list), values.empty() ? IoItemList{} : IoItemList{items});
  }
}

TEST(RecordReuse, NothingOfTheLastRecordShows) {
  // Both fields are seven columns wide, so changing between them moves only the digits inside: 1.5
  // is "   1.50" with two decimals and "  1.500" with three.
  const EditItem f72 = fixedPoint(1, 7, 2);
  const EditItem f73 = fixedPoint(1, 7, 3);
  const std::vector<EditItem> twentyFields = {fixedPoint(20, 2, 0)};
  const std::vector<float> twentyOnes(20, 1.0f);
  // Nineteen fields repeat and only the twentieth changes, so a stale last field would show as
  // "1." where "7." must stand.
  std::vector<float> lastDiffers = twentyOnes;
  lastDiffers[19] = 7.0f;
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += "1.";
  const std::string twentyWritten = nineteen + "1.\n" + nineteen + "7.\n";
  // Some cases hinge on detail. At three decimals 0.0004 and -0.0004 both round to zero, but the
  // second keeps its sign, while -0.0 is written without one. After "  1.0  2.0", skipping five
  // columns and writing 2.0 puts the same text in the same place, yet the old 1.0 must turn to
  // blanks. The row of x overwrites columns 5 to 8, so the 2.0 written there two records earlier
  // must be laid down again.
  const ReuseCase cases[] = {
      {"the same field again", {{{f73}, {1.5f}}, {{f73}, {1.5f}}}, "  1.500\n  1.500\n"},
      {"another value", {{{f73}, {1.5f}}, {{f73}, {2.5f}}}, "  1.500\n  2.500\n"},
      {"other decimals", {{{f73}, {1.5f}}, {{f72}, {1.5f}}}, "  1.500\n   1.50\n"},
      {"another scale factor", {{{f73}, {1.5f}}, {{scaleFactor(1), f73}, {1.5f}}}, "  1.500\n 15.000\n"},
      {"another width", {{{f73}, {1.5f}}, {{fixedPoint(1, 6, 3)}, {1.5f}}}, "  1.500\n 1.500\n"},
      {"the same text from other bits",
       {{{f73}, {0.0004f}}, {{f73}, {-0.0004f}}, {{f73}, {0.0004f}}},
       "  0.000\n -0.000\n  0.000\n"},
      {"negative zero after zero", {{{f73}, {0.0f}}, {{f73}, {-0.0f}}}, "  0.000\n  0.000\n"},
      {"the same value one column on", {{{f73}, {1.5f}}, {{skipRight(1), f73}, {1.5f}}}, "  1.500\n   1.500\n"},
      {"the same value as another field",
       {{{fixedPoint(2, 5, 1)}, {1.0f, 2.0f}}, {{skipRight(5), fixedPoint(1, 5, 1)}, {2.0f}}},
       "  1.0  2.0\n       2.0\n"},
      {"a literal where the field stood",
       {{{f73}, {1.5f}}, {{literal("abcdefg")}, {}}, {{f73}, {1.5f}}},
       "  1.500\nabcdefg\n  1.500\n"},
      {"a character field where the field stood",
       {{{f73}, {1.5f}}, {{characters(1, 7)}, {9.0f}}, {{f73}, {1.5f}}},
       "  1.500\n       \n  1.500\n"},
      {"a shorter record, then the longer one again",
       {{{fixedPoint(2, 4, 1)}, {1.0f, 2.0f}},
        {{fixedPoint(1, 4, 1)}, {1.0f}},
        {{literal("xxxxxxxx")}, {}},
        {{fixedPoint(2, 4, 1)}, {1.0f, 2.0f}}},
       " 1.0 2.0\n 1.0\nxxxxxxxx\n 1.0 2.0\n"},
      {"two records in one transfer",
       {{{f73, nextRecord(1), f72}, {1.5f, 1.5f}}, {{f73, nextRecord(1), f72}, {1.5f, 2.5f}}},
       "  1.500\n   1.50\n  1.500\n   2.50\n"},
      {"fields beyond the remembered ones", {{twentyFields, twentyOnes}, {twentyFields, lastDiffers}}, twentyWritten},
      {"NaN, then infinity",
       {{{f73}, {std::numeric_limits<float>::quiet_NaN()}},
        {{f73}, {std::numeric_limits<float>::quiet_NaN()}},
        {{f73}, {std::numeric_limits<float>::infinity()}}},
       "    NaN\n    NaN\n    Inf\n"},
  };
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testsupport::makeTempDir();
    testsupport::ChildOptions options;
    options.setEnv = {{"FORT2", dir + "/out.dat"}};
    // A new child for each case starts with no record from the case before.
    const testsupport::ChildResult r = testsupport::runInChild([&] { run(c.transfers); }, options);
    // EXPECT, not ASSERT, so that a failing case still removes its directory and the later ones
    // run.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(testsupport::readFile(dir + "/out.dat"), c.expected);
    testsupport::removeTree(dir);
  }
}

// A record that outgrows the buffer moves it: what stood in it moves along.
TEST(RecordReuse, FieldsSurviveTheBufferGrowing) {
  // The record is 5 + 70000 + 5 = 70010 characters long, with a field on either side of the gap.
  const std::vector<EditItem> list = {fixedPoint(1, 5, 1), skipRight(70000), fixedPoint(1, 5, 1)};
  const std::string dir = testsupport::makeTempDir();
  testsupport::ChildOptions options;
  options.setEnv = {{"FORT2", dir + "/out.dat"}};
  const testsupport::ChildResult r = testsupport::runInChild(
      [&] {
        // The short record comes first, then the long one makes the buffer grow after its 4.0 is
        // placed. The third repeats the layout and changes only the field beyond the gap, from 5.0
        // to 6.0.
        run({{{fixedPoint(1, 5, 1)}, {4.0f}}, {list, {4.0f, 5.0f}}, {list, {4.0f, 6.0f}}});
      },
      options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string gap(70000, ' ');
  EXPECT_EQ(testsupport::readFile(dir + "/out.dat"), "  4.0\n  4.0" + gap + "  5.0\n  4.0" + gap + "  6.0\n");
  testsupport::removeTree(dir);
}

}  // namespace
