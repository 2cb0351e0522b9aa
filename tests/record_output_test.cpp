// SPDX-License-Identifier: MIT
// Write transfers on a real unit 2, each in a child process of its own (the
// unit table lives for the whole process): what reaches the file, record by
// record, and how failures of the system's calls end the run.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

#include "merge/merged_table.h"
#include "recordio/os_calls.h"
#include "recordio/transfer/record_buffer.h"
#include "recordio/transfer/record_output.h"
#include "support/child_process.h"

namespace {

using namespace recordio;

// Standard error must begin with head (the OS-error line or the diagnostic).
testing::AssertionResult beginsWith(const std::string& text, const std::string& head) {
  // compare clamps the range to the length of text, so a text shorter than head counts as a
  // mismatch and does not throw.
  if (text.compare(0, head.size(), head) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "standard error:\n" << text << "does not begin with:\n" << head;
}

// For messages that come after other output: with an OS error, the diagnostic follows the OS-error
// line, so beginsWith cannot reach it.
testing::AssertionResult holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "standard error:\n" << text << "does not hold:\n" << part;
}

class RecordOutput : public testing::Test {
 protected:
  // Only the directory is made here. out.dat does not exist until the child or the test itself
  // writes it, so a test that needs older content calls writeFile first.
  void SetUp() override {
    dir_ = testsupport::makeTempDir();
    path_ = dir_ + "/out.dat";
  }
  void TearDown() override { testsupport::removeTree(dir_); }

  // Runs body in a child whose FORT2 variable names the file behind unit 2; an empty fort2 selects
  // path_. What body changes in memory, such as osCalls or the counters below, stays in the child.
  // Results come back through the exit status, standard error and the file, so checks on the
  // child's own variables have to be made inside body.
  testsupport::ChildResult inChild(const std::function<void()>& body, const std::string& fort2 = "") {
    testsupport::ChildOptions options;
    options.setEnv = {{"FORT2", fort2.empty() ? path_ : fort2}};
    return testsupport::runInChild(body, options);
  }
  std::string written() const { return testsupport::readFile(path_); }

  std::string dir_;
  std::string path_;
};

// Writes list with its values given as one run.
void writeValues(std::span<const EditItem> list, std::vector<float> values) {
  // The run points into values, which is taken by value and so lives until writeFormatted has
  // returned. With no values the transfer gets an empty item list, not a run of length 0.
  const IoItem run[] = {IoItem::run(values.data(), static_cast<std::int32_t>(values.size()), 1)};
  writeFormatted(2, EditList(list), values.empty() ? IoItemList{} : IoItemList{run});
}

// expected is the whole file, with a newline closing each record, so an empty record shows as a
// lone newline.
struct OutputCase {
  const char* name;
  std::vector<EditItem> list;
  std::vector<float> values;
  std::string expected;
};

TEST_F(RecordOutput, TransfersWriteTheirRecords) {
  const std::vector<EditItem> recordList(merge::RECORD_EDITS.begin(), merge::RECORD_EDITS.end());
  const std::string longText(65535, 'q');
  // In the eleven-value case the widths are 2 x 5, 5 x 7, 3 x 9 and 8, together 80. 1000.0 with
  // three decimals needs eight characters and its field has seven, hence the stars. -0.0004 rounds
  // to zero but keeps its sign, while -0.0 prints without one. Three values stop after 5 + 5 + 7 =
  // 17 characters.
  const std::vector<OutputCase> cases = {
      {"the title: two records of 39 and 80 characters",
       std::vector<EditItem>(merge::TITLE_EDITS.begin(), merge::TITLE_EDITS.end()),
       {},
       " ROSSELAND MASS ABSORPTION COEFFICIENTS\n"
       " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n"},
      {"eleven values: one 80-character record",
       recordList,
       {3.30f, -4.0f, 1.5f, -3.456f, 0.0f, -0.0004f, 1000.0f, 0.0f, -0.0f, 0.0f, 1.0f},
       " 3.30-4.00  1.500 -3.456  0.000 -0.000*******  0.00000  0.00000  0.00000   1.000\n"},
      {"three values: a record of 17 characters", recordList, {3.30f, 0.0f, 2.0f}, " 3.30 0.00  2.000\n"},
      {"a literal and a record break: the text, then an empty record", {literal("x"), nextRecord(1)}, {}, "x\n\n"},
      {"an empty list writes one empty record", {}, {}, "\n"},
      {"a skip leaves blanks between fields", {literal("a"), skipRight(3), literal("b")}, {}, "a   b\n"},
      {"a skip after the last field does not lengthen the record",
       {fixedPoint(1, 5, 2), skipRight(10)},
       {1.0f},
       " 1.00\n"},
      {"a reversion completes the record", {fixedPoint(1, 3, 0)}, {1.0f, 2.0f, 3.0f}, " 1.\n 2.\n 3.\n"},
      {"a skip on a reverted record starts from column 1 again",
       {skipRight(2), literal("ab"), fixedPoint(1, 3, 1)},
       {1.0f, 2.0f},
       "  ab1.0\n  ab2.0\n"},
      {"a character edit paired with a value is left blank",
       {literal("<"), characters(1, 3), literal(">")},
       {1.0f},
       "<   >\n"},
      {"a record far longer than one write piece",
       {literal(longText), literal(longText), literal(longText)},
       {},
       longText + longText + longText + "\n"},
  };
  for (const OutputCase& c : cases) {
    // Without this, a case that wrote nothing would be compared with the file of the case before
    // it.
    testsupport::removeTree(path_);
    const auto result = inChild([&] { writeValues(c.list, c.values); });
    ASSERT_EQ(result.exitStatus, 0) << c.name << "\n" << result.err;
    EXPECT_EQ(written(), c.expected) << c.name;
  }
}

// A list with a reversion to a group that nests another, for the plan.
constexpr ConstantEditList NESTED{{.values = 20, .records = 4, .width = 52},
                                  {literal("h"), nextRecord(2), groupOpen(2), scaleFactor(-1), fixedPoint(1, 5, 2),
                                   groupOpen(3), skipRight(1), fixedPoint(2, 3, 0), groupClose(), groupClose()}};

// The merge's items for one grid point, six scalars around a run of five;
// with fewer values, two scalars and a run of the rest.
template <const auto& LIST>
void writeMergedPoint(bool planned, std::size_t values) {
  // values must lie between 2 and 11: below 2 the unsigned values - 2 wraps around, above 11 the
  // run would leave the array. With 11 the items are v[0], v[1], the run v[2] to v[6], then v[7]
  // to v[10]; with 3 the run is v[2] alone.
  std::array<float, 11> v = {3.3f, -4.0f, 1.5f, -3.456f, 0.0f, -0.0004f, 1000.0f, 0.0f, -0.0f, 0.0f, 1.0f};
  std::vector<IoItem> items = {IoItem::scalar(&v[0]), IoItem::scalar(&v[1])};
  items.push_back(IoItem::run(&v[2], values == 11 ? 5 : static_cast<std::int32_t>(values - 2), 1));
  for (std::size_t i = 7; i < 11 && values == 11; ++i) items.push_back(IoItem::scalar(&v[i]));
  if (planned) {
    // The list travels as a template argument, in the type PlannedList<LIST>, so the choice
    // between plan and walker is made by the overload called. This is why LIST has to be a
    // constant and cannot be an ordinary parameter.
    writeFormatted(2, PlannedList<LIST>{}, items);
  } else {
    writeFormatted(2, LIST, items);
  }
}

template <const auto& LIST>
void writeRun(bool planned, std::size_t values) {
  std::vector<float> v(values);
  // Steps of a quarter from -1.0, exact in a float: index 0 gives -1.0, index 4 gives 0.0 and
  // index 19 gives 3.75. Neighbours differ, which helps to show a value that lands in the wrong
  // field.
  for (std::size_t i = 0; i < values; ++i) v[i] = 0.25f * static_cast<float>(i) - 1.0f;
  const IoItem run[] = {IoItem::run(v.data(), static_cast<std::int32_t>(values), 1)};
  if (planned) {
    writeFormatted(2, PlannedList<LIST>{}, run);
  } else {
    writeFormatted(2, LIST, run);
  }
}

// A constant list declared with its use writes, through its plan, what the
// walker's transfer writes; another number of values takes the walker. A
// buffer of 16 makes the planned record grow on its way.
TEST_F(RecordOutput, PlannedTransfersWriteWhatTheWalkerWrites) {
  // The list is baked into the function pointer, so cases for different lists fit in one array. A
  // bufferSize of 0 leaves the initial size alone.
  struct PlannedCase {
    const char* name;
    void (*write)(bool planned, std::size_t values);
    std::size_t values;
    std::size_t bufferSize = 0;
  };
  // One pass through NESTED takes 2 x (1 + 3 x 2) = 14 values. With 20, six are left for the
  // reverted group, which gives four records: "h", an empty one, the full one of 2 x (5 + 3 x 7) =
  // 52 characters, and the rest. 14 values end without a reversion and differ from the 20 that the
  // plan is declared for.
  const PlannedCase cases[] = {
      {"the title", writeRun<merge::TITLE_EDITS>, 0},
      {"a grid point", writeMergedPoint<merge::RECORD_EDITS>, 11},
      {"a grid point in a buffer that grows", writeMergedPoint<merge::RECORD_EDITS>, 11, 16},
      {"three values of a grid point", writeMergedPoint<merge::RECORD_EDITS>, 3},
      {"twelve values: a reversion", writeRun<merge::RECORD_EDITS>, 12},
      {"nested groups and a reversion", writeRun<NESTED>, 20},
      {"nested groups, fewer values", writeRun<NESTED>, 14},
  };
  for (const PlannedCase& c : cases) {
    std::string out[2];
    for (const bool planned : {false, true}) {
      testsupport::removeTree(path_);
      const auto result = inChild([&] {
        // Has to come before the transfer, whose record buffer is to start at this size.
        if (c.bufferSize != 0) setInitialRecordBufferSize(c.bufferSize);
        c.write(planned, c.values);
      });
      ASSERT_EQ(result.exitStatus, 0) << c.name << "\n" << result.err;
      out[planned ? 1 : 0] = written();
    }
    // Two empty files would compare equal, so the walker's output must hold something before the
    // comparison means anything.
    EXPECT_FALSE(out[0].empty()) << c.name;
    EXPECT_EQ(out[1], out[0]) << c.name;
  }
}

// The trailing skip must neither add blanks to the first record nor move the start of the second,
// although both go through the same connected unit.
TEST_F(RecordOutput, EachTransferStartsANewRecord) {
  const auto result = inChild([] {
    const EditItem open[] = {literal("ab"), skipRight(4)};
    writeValues(open, {});
    writeValues(open, {});
  });
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(written(), "ab\nab\n");
}

// The file is read inside the child, while the unit is still connected; a check after the child's
// end would also pass if records were flushed only at exit. 121 is 39 + 80 characters and two
// newlines.
TEST_F(RecordOutput, RecordsReachTheFileWhenTheTransferReturns) {
  const auto result = inChild([this] {
    writeValues(merge::TITLE_EDITS, {});
    // Not through the unit: what another reader of the file sees right now.
    if (testsupport::readFile(path_).size() != 121) _exit(3);
  });
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

// The new records take 121 + 5 = 126 bytes of a file that held 5001, so the old tail has to be cut
// off. The second transfer must append to the first and not start the file over.
TEST_F(RecordOutput, AnOlderLongerFileHoldsOnlyTheNewRecords) {
  testsupport::writeFile(path_, std::string(5000, 'x') + "\n");
  const auto result = inChild([] {
    writeValues(merge::TITLE_EDITS, {});
    const EditItem second[] = {literal("next")};
    writeValues(second, {});
  });
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(written(),
            " ROSSELAND MASS ABSORPTION COEFFICIENTS\n"
            " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n"
            "next\n");
}

// Fakes for the write entry of osCalls: the file takes a few bytes per call,
// is interrupted now and then, and fails for good after a budget of calls.
int writeCalls = 0;
// writeCalls is raised before the comparison and so starts at 1; -1 therefore matches no call.
int failAtCall = -1;
std::size_t largestRequest = 0;

// Calls 1 and 2 write up to five bytes each, call 3 writes nothing and reports EINTR, and so on.
// The size is noted before any refusal, so interrupted requests count too. The bytes go out
// through realOsCalls, because osCalls.write is this very function once it is installed.
ssize_t stingyWrite(int fd, const void* buffer, std::size_t count) {
  ++writeCalls;
  if (count > largestRequest) largestRequest = count;
  if (writeCalls == failAtCall) {
    errno = ENOSPC;
    return -1;
  }
  if (writeCalls % 3 == 0) {
    errno = EINTR;
    return -1;
  }
  return realOsCalls().write(fd, buffer, count < 5 ? count : 5);
}

// The long record is 3 x 65535 + 1 = 196606 bytes, so at five bytes a call it takes at least 39322
// successful writes. A caller that dropped the rest after a short write, or took EINTR for a
// failure, would not produce the expected file.
TEST_F(RecordOutput, PartialAndInterruptedWritesStillGiveWholeRecords) {
  const std::string longText(65535, 'z');
  const auto result = inChild([&] {
    osCalls.write = stingyWrite;
    writeValues(merge::TITLE_EDITS, {});
    const EditItem longList[] = {literal(longText), literal(longText), literal(longText)};
    writeValues(longList, {});
    // Checked here because the parent's largestRequest stays 0.
    if (largestRequest > MAX_WRITE_PIECE) _exit(3);
  });
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(written(),
            " ROSSELAND MASS ABSORPTION COEFFICIENTS\n"
            " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n" +
                longText + longText + longText + "\n");
}

// Each transfer writes one three-byte record with one call, so calls 1 to 3 deliver "1." to "3."
// and the fourth ends the run with status 38. The values after 4 are never tried. The fake is a
// lambda without captures, as a plain function pointer requires, and so keeps its count in the
// globals.
TEST_F(RecordOutput, AFailedWriteKeepsEveryEarlierRecord) {
  const auto result = inChild([] {
    failAtCall = 4;
    osCalls.write = [](int fd, const void* buffer, std::size_t count) -> ssize_t {
      if (++writeCalls == failAtCall) {
        errno = ENOSPC;
        return -1;
      }
      return realOsCalls().write(fd, buffer, count);
    };
    const EditItem list[] = {fixedPoint(1, 2, 0)};
    // {v} is a vector holding the one value v, not a vector of v elements. Up to 9 the digit and
    // the point fit the field of width 2.
    for (float v = 1; v <= 9; ++v) writeValues(list, {v});
  });
  EXPECT_EQ(result.exitStatus, 38);
  EXPECT_TRUE(beginsWith(result.err, "recio: No space left on device\n"));
  EXPECT_TRUE(holds(result.err, "recio: severe (38): error during write, unit 2, file " + path_ + "\n"));
  EXPECT_EQ(written(), "1.\n2.\n3.\n");
}

// No fake is needed: on Linux every write to /dev/full fails with ENOSPC. The diagnostic has to
// name the file given by FORT2, and path_ plays no part.
TEST_F(RecordOutput, AFullDeviceEndsTheRunWithError38) {
  const auto result = inChild([] { writeValues(merge::TITLE_EDITS, {}); }, "/dev/full");
  EXPECT_EQ(result.exitStatus, 38);
  EXPECT_TRUE(beginsWith(result.err, "recio: No space left on device\n"));
  EXPECT_TRUE(holds(result.err, "recio: severe (38): error during write, unit 2, file /dev/full\n"));
}

// Set in the child before the transfer, since failingTruncate has the fixed signature of the
// system call and cannot be handed the error.
int truncateErrno = 0;
int failingTruncate(int, off_t) {
  errno = truncateErrno;
  return -1;
}

// ftruncate reports EINVAL for things such as devices that have no length to cut, so the transfer
// carries on and the run ends with 0. EIO is a real failure and ends it with 38.
TEST_F(RecordOutput, AFailedCutIsAWriteErrorUnlessTheFileCannotBeCut) {
  struct CutCase {
    int error;
    int status;
  };
  for (const CutCase c : {CutCase{EINVAL, 0}, CutCase{EIO, 38}}) {
    testsupport::writeFile(path_, "old\n");
    const auto result = inChild([&] {
      truncateErrno = c.error;
      osCalls.ftruncate = failingTruncate;
      writeValues(merge::TITLE_EDITS, {});
    });
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    if (c.status == 38) {
      EXPECT_TRUE(beginsWith(result.err, "recio: Input/output error\n"));
    }
  }
}

TEST_F(RecordOutput, AReadOnlyFileGetsNothingPlaced) {
  testsupport::writeFile(path_, "kept\n");
  const auto result = inChild([] {
    // Refuses any open that asks for write access and passes read-only ones on; O_ACCMODE strips
    // the other flags before the comparison. Unlike the file's mode bits, this also holds for a
    // test run as root.
    osCalls.open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
      }
      return realOsCalls().open(path, flags, mode);
    };
    writeValues(merge::TITLE_EDITS, {});
  });
  EXPECT_EQ(result.exitStatus, 47);
  // The diagnostic comes first here, with no OS-error line before it, although the refused open
  // did set errno.
  EXPECT_TRUE(beginsWith(result.err, "recio: severe (47): write to READONLY file, unit 2, file " + path_ + "\n"));
  EXPECT_EQ(written(), "kept\n");
}

// 1.0 takes the fixed-point edit. For 2.0 the list reverts to its last group, which holds only a
// literal, so going round it again could never use up the value. The run ends with 105, and the
// field already formatted for 1.0 does not reach the file either.
TEST_F(RecordOutput, AListWithoutADataEditForAValueLosesTheRecord) {
  const auto result = inChild([] {
    const EditItem list[] = {fixedPoint(1, 2, 0), groupOpen(1), literal("a"), groupClose()};
    writeValues(list, {1.0f, 2.0f});
  });
  EXPECT_EQ(result.exitStatus, 105);
  EXPECT_TRUE(beginsWith(result.err,
                         "recio: severe (105): there is no data-edit-descriptor to match a data-item in "
                         "the I/O list, unit 2, file " +
                             path_ + "\n"));
  EXPECT_EQ(written(), "");
}

TEST_F(RecordOutput, ARecordThatCannotGrowIsOutOfMemory) {
  const auto result = inChild([] {
    setInitialRecordBufferSize(16);
    // Connecting before the fake is installed keeps any allocation made on the way from using up
    // the single failure. The 16 characters of the literal then fill the buffer and leave no place
    // for the newline.
    connectUnit(2, true);
    // Only the growth fails; the diagnostic may still have its buffer.
    osCalls.realloc = [](void*, std::size_t) -> void* {
      osCalls.realloc = realOsCalls().realloc;
      return nullptr;
    };
    const EditItem list[] = {literal("0123456789abcdef")};
    writeValues(list, {});
  });
  EXPECT_EQ(result.exitStatus, 41);
  // Unlike the write errors, this line ends without naming a unit or file.
  EXPECT_TRUE(beginsWith(result.err, "recio: severe (41): insufficient virtual memory\n"));
  EXPECT_EQ(written(), "");
}

}  // namespace
