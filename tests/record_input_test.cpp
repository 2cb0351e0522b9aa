// SPDX-License-Identifier: MIT
// Record input: cutting files into records (at every buffer size, so fill
// boundaries fall everywhere), the read cursor's columns and numeric fields,
// read transfers with the table reader's edit lists over memory files, and
// the diagnostics of failing transfers in child processes.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "merge/grid.h"
#include "merge/input_table.h"
#include "recordio/transfer/constant_edit_list.h"
#include "recordio/transfer/input_buffer.h"
#include "recordio/transfer/named_unit.h"
#include "recordio/os_calls.h"
#include "recordio/transfer/read_cursor.h"
#include "recordio/transfer/read_loop.h"
#include "recordio/transfer/record_buffer.h"
#include "recordio/transfer/record_input.h"
#include "support/child_process.h"
#include "support/sample_tables.h"

namespace {

using recordio::IoItem;
using recordio::osCalls;
using recordio::realOsCalls;
using recordio::RunErrorNumber;
using recordio::UnitFile;
using testsupport::joinLines;

// Comparing bits tells -0.0 from 0.0, which == takes for equal.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A memory file holding content, and a unit opened over it by name.
struct MemoryFile {
  int descriptor;
  // Writing leaves this descriptor's offset at the end of the content. That does not matter to the
  // unit, because opening path() gives a new open file whose offset starts at 0.
  explicit MemoryFile(const std::string& content) : descriptor(memfd_create("record_input_test", 0)) {
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(write(descriptor, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  ~MemoryFile() { close(descriptor); }
  // A copy would close the same descriptor a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // Names the file through this process's descriptor, so it can be opened only while the
  // MemoryFile lives.
  std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor); }
};

// The order of the members matters: memory must exist before named opens its path, and unit refers
// into named. They are destroyed in the reverse order, so the unit goes before the file it was
// opened over.
struct MemoryUnit {
  MemoryFile memory;
  recordio::NamedUnit named;
  UnitFile& unit;

  explicit MemoryUnit(const std::string& content) : memory(content), named(memory.path().c_str()), unit(named.file) {
    EXPECT_TRUE(named.opened());
  }
};

// Tests replace entries of the global osCalls and change the global starting buffer size. Both are
// put back after each test, a failed assertion included, so that no test sees the settings of
// another.
class RecordInput : public ::testing::Test {
 protected:
  void SetUp() override { savedSize_ = recordio::initialRecordBufferSize(); }
  void TearDown() override {
    osCalls = realOsCalls();
    recordio::setInitialRecordBufferSize(savedSize_);
  }

 private:
  std::size_t savedSize_ = 0;
};

// ---------------------------------------------------------------------------
// Cutting a file into records

struct CuttingCase {
  const char* name;
  std::string content;
  std::vector<std::string> records;  // then end of file
};

// The rules the cases fix: one carriage return right before a line feed or the end of the file is
// dropped, so "\r\r\n" leaves "\r". A line feed at the end opens no further record, so "\n" is one
// empty record and an empty file has none. The byte 0x1A ends the file only when it is the whole
// line, after that one carriage return is dropped; in a longer line it is data.
std::vector<CuttingCase> cuttingCases() {
  return {
      {"line feeds", "ab\ncd\n", {"ab", "cd"}},
      {"carriage return and line feed", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"carriage returns elsewhere are data", "a\rb\n\r\r\n\rx\n", {"a\rb", "\r", "\rx"}},
      {"last line without line feed", "ab\ncdefgh", {"ab", "cdefgh"}},
      {"last line ends in a carriage return", "ab\ncd\r", {"ab", "cd"}},
      {"empty lines", "\n\nx\n\r\n", {"", "", "x", ""}},
      {"empty file", "", {}},
      {"only a line feed", "\n", {""}},
      {"end-of-file byte ends the file", "a\n\x1A\nb\n", {"a"}},
      {"end-of-file byte before carriage return", "a\n\x1A\r\nb\n", {"a"}},
      {"end-of-file byte as last line", "a\n\x1A", {"a"}},
      {"end-of-file byte inside a line is data", "\x1A\x1A\n \x1A\n\x1A\r\r\n", {"\x1A\x1A", " \x1A", "\x1A\r"}},
      {"long line", std::string(100000, 'x') + "\nnext\n", {std::string(100000, 'x'), "next"}},
  };
}

// Fetches until an error, which is also how the end of the file is reported; the caller checks
// which one it was. Each record is copied into a string, since the next fetch may move or refill
// the buffer.
std::vector<std::string> cutAll(UnitFile& unit, std::optional<RunErrorNumber>& endError) {
  std::vector<std::string> records;
  for (;;) {
    const recordio::RecordFetch fetch = recordio::fetchRecord(unit);
    if (fetch.error) {
      endError = fetch.error;
      return records;
    }
    records.emplace_back(fetch.record);
  }
}

TEST_F(RecordInput, CutsRecordsAlikeAtEveryBufferSize) {
  // Sizes that put fill boundaries on every byte of the short cases,
  // including just before and just after line feeds and carriage returns.
  const std::size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 4096};
  for (const std::size_t size : sizes) {
    // Set before the unit is opened, so that the unit starts with this size. Records longer than
    // it make the buffer grow, from 1 byte up to the line of 100000 in the last case.
    recordio::setInitialRecordBufferSize(size);
    for (const CuttingCase& c : cuttingCases()) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(size));
      MemoryUnit memory(c.content);
      std::optional<RunErrorNumber> endError;
      EXPECT_EQ(cutAll(memory.unit, endError), c.records);
      EXPECT_EQ(endError, RunErrorNumber::EndOfFileDuringRead);
      // In the cases with an end-of-file byte and a line "b" behind it, this also shows that a
      // further fetch does not go on to that line.
      EXPECT_EQ(recordio::fetchRecord(memory.unit).error, RunErrorNumber::EndOfFileDuringRead)
          << "end of file is lasting";
    }
  }
}

// Injected reads record what they were asked for.
std::vector<std::size_t> asked;
// The number of coming reads that fail with failureErrno before reads reach the system again.
int failuresLeft = 0;
int failureErrno = 0;

// The size is noted before the failure is decided, so a failed read counts among those asked.
ssize_t recordingRead(int fd, void* buffer, std::size_t count) {
  asked.push_back(count);
  if (failuresLeft > 0) {
    --failuresLeft;
    errno = failureErrno;
    return -1;
  }
  return realOsCalls().read(fd, buffer, count);
}

TEST_F(RecordInput, FillsTakeTheWholeFreeSpaceAndStopAtEndOfFile) {
  struct Case {
    const char* name;
    std::size_t bufferSize;
    std::string content;
    std::vector<std::size_t> reads;  // sizes asked, up to and past end of file
  };
  // With its line feed each line takes 100 bytes, which makes the sizes below easy to follow.
  const std::string line(99, 'a');
  std::string tenLines;
  for (int i = 0; i < 10; ++i) tenLines += line + "\n";
  // With 150 bytes, the first read brings a line and a half. Each later fill keeps 50 bytes at the
  // front and asks for 100; the tenth read gets only the last 50 of the 1000 bytes, and the
  // eleventh finds the buffer empty, asks for all 150 and meets the end. In the last case 131072 +
  // 131072 + 37856 = 300000 fills the buffer without a line feed, so it has to grow before the
  // read that meets the end.
  const std::vector<Case> cases = {
      // One read brings all ten lines; the next one meets end of file.
      {"one fill for many lines", 4096, tenLines, {4096, 4096}},
      // The unconsumed tail moves to the front and the fill takes the rest.
      {"tail moved to the front", 150, tenLines, {150, 100, 100, 100, 100, 100, 100, 100, 100, 100, 150}},
      // A free space above 131072 bytes is filled by several reads.
      {"large free space", 300000, std::string(300000, 'b'), {131072, 131072, 37856, 131072}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recordio::setInitialRecordBufferSize(c.bufferSize);
    MemoryUnit memory(c.content);
    asked.clear();
    // Installed after the unit is open and taken out again at the end of the round, so asked holds
    // this case's reads alone.
    osCalls.read = recordingRead;
    std::optional<RunErrorNumber> endError;
    const std::vector<std::string> records = cutAll(memory.unit, endError);
    EXPECT_EQ(endError, RunErrorNumber::EndOfFileDuringRead);
    EXPECT_EQ(asked, c.reads);
    const std::size_t before = asked.size();
    EXPECT_EQ(recordio::fetchRecord(memory.unit).error, RunErrorNumber::EndOfFileDuringRead);
    EXPECT_EQ(asked.size(), before) << "no read after end of file";
    osCalls = realOsCalls();
  }
}

TEST_F(RecordInput, ReadFailures) {
  recordio::setInitialRecordBufferSize(64);
  osCalls.read = recordingRead;
  {
    // An interrupted read is repeated.
    MemoryUnit memory("ab\n");
    // Two interruptions in a row, so the third read is the one that brings the data, and the
    // caller sees no error.
    failuresLeft = 2;
    failureErrno = EINTR;
    const recordio::RecordFetch fetch = recordio::fetchRecord(memory.unit);
    EXPECT_EQ(fetch.error, std::nullopt);
    EXPECT_EQ(fetch.record, "ab");
  }
  {
    MemoryUnit memory("ab\n");
    // Only one read fails, so a second attempt would have brought "ab". The error therefore also
    // shows that a failure other than an interruption is not repeated, and the unit keeps the
    // errno for the diagnostic.
    failuresLeft = 1;
    failureErrno = EIO;
    EXPECT_EQ(recordio::fetchRecord(memory.unit).error, RunErrorNumber::ErrorDuringRead);
    EXPECT_EQ(memory.unit.osError, EIO);
  }
  // The fixture does not reset this counter, so it is cleared here for later tests that use
  // recordingRead.
  failuresLeft = 0;
}

// A unit over a named file says how its file ended, which a reader that
// explains a short table needs; a name it cannot open leaves it closed with
// the system's reason.
TEST_F(RecordInput, NamedUnitSaysHowItsFileEnded) {
  // unended means that the last line has no line feed, a closing carriage return notwithstanding.
  // mark means that the end-of-file byte ended the reading, whatever follows it in the file. An
  // empty file has neither.
  const struct {
    const char* content;
    std::size_t records;
    bool unended;
    bool mark;
  } cases[] = {
      {"ab\ncd\n", 2, false, false},    {"ab\ncd", 2, true, false}, {"ab\r", 1, true, false},
      {"a\n\x1A\nb\n", 1, false, true}, {"", 0, false, false},
  };
  for (const auto& c : cases) {
    // PrintToString writes control characters as escapes, so a failing case can be told from its
    // trace.
    SCOPED_TRACE(testing::PrintToString(std::string(c.content)));
    MemoryUnit memory(c.content);
    std::optional<RunErrorNumber> endError;
    EXPECT_EQ(cutAll(memory.unit, endError).size(), c.records);
    EXPECT_EQ(memory.unit.lastLineUnended, c.unended);
    EXPECT_EQ(memory.unit.endedByMark, c.mark);
  }
  const recordio::NamedUnit missing("/nonexistent/table.dat");
  EXPECT_FALSE(missing.opened());
  EXPECT_EQ(missing.file.osError, ENOENT);
}

// Answers as realloc does when memory runs out.
void* refuseMemory(void*, std::size_t) { return nullptr; }

// The record and its line feed take nine bytes and the buffer starts with four, so the fetch
// cannot finish without more memory. The fixture puts the real realloc back.
TEST_F(RecordInput, BufferThatCannotGrowIsError98) {
  recordio::setInitialRecordBufferSize(4);
  MemoryUnit memory("abcdefgh\n");
  osCalls.realloc = refuseMemory;
  EXPECT_EQ(recordio::fetchRecord(memory.unit).error, RunErrorNumber::FileBufferOutOfMemory);
}

// ---------------------------------------------------------------------------
// The read cursor

// Each case skips, then cuts two fields in a row: what the second one gets
// shows where the first left the cursor.
TEST(ReadCursor, SkipsAndCutsNumericFields) {
  // The largest value of the type: adding a single column to it leaves the range of 32 bits, so
  // the cursor has to find the end of such a field without that sum.
  constexpr std::int32_t HUGE_WIDTH = std::numeric_limits<std::int32_t>::max();
  const std::string longField = std::string(10000, '1') + ",";
  // padding counts the columns of the width that lie past the end of the record. A field ended by
  // a comma has none, however short: "12,34" read with width 5 gives "12" and 0, then "34" read
  // with width 3 gives 1.
  struct Cut {
    std::string text;
    std::size_t padding;
  };
  struct Case {
    const char* name;
    std::string record;
    std::int32_t skipBefore;  // 0: none
    std::int32_t w;
    Cut first;
    Cut second;  // the next field of width 3
  };
  // A comma is consumed along with the field it ends, so the next field starts behind it. A comma
  // just past the width is left in place and makes the next field empty: "1234,5" with width 4
  // gives "1234", then "". For "12" with the huge width all columns but two are padding.
  const std::vector<Case> cases = {
      {"whole field", "12345678", 0, 5, {"12345", 0}, {"678", 0}},
      {"after a skip", "12345678", 3, 5, {"45678", 0}, {"", 3}},
      {"short field padded", "12345678", 5, 5, {"678", 2}, {"", 3}},
      {"comma ends the field", "12,34", 0, 5, {"12", 0}, {"34", 1}},
      {"leading comma: empty field", ",1234", 0, 5, {"", 0}, {"123", 0}},
      {"comma past the width is not seen", "1234,5", 0, 4, {"1234", 0}, {"", 0}},
      {"comma at the record end", "12,", 0, 5, {"12", 0}, {"", 3}},
      {"field at the record end", "abc", 3, 5, {"", 5}, {"", 3}},
      {"field after a skip past the end", "abc", 4, 5, {"", 5}, {"", 3}},
      {"empty record", "", 0, 5, {"", 5}, {"", 3}},
      {"huge width", "12", 0, HUGE_WIDTH, {"12", std::size_t(HUGE_WIDTH) - 2}, {"", 3}},
      {"comma far into a long field", longField + "9", 0, 20000, {std::string(10000, '1'), 0}, {"9", 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recordio::ReadCursor cursor;
    cursor.startRecord(c.record);
    if (c.skipBefore > 0) recordio::skipRight(cursor, c.skipBefore);
    const Cut* wants[] = {&c.first, &c.second};
    for (const Cut* want : wants) {
      // The pointer tells which of the two cuts this is: the first takes the case's own width, the
      // second 3.
      const recordio::NumericField field = recordio::takeNumericField(cursor, want == &c.first ? c.w : 3);
      EXPECT_EQ(field.text, want->text);
      EXPECT_EQ(field.padding, want->padding);
      // Only a field with text is held to point into the record; where an empty one points is left
      // open.
      if (!field.text.empty()) {
        EXPECT_GE(field.text.data(), c.record.data()) << "a view into the record";
      }
    }
  }
}

// Skips past the end leave every later field blank, however far they went,
// and the next record starts at its first column.
TEST(ReadCursor, PastTheEndFieldsAreBlankUntilTheNextRecord) {
  recordio::ReadCursor cursor;
  cursor.startRecord("abcdef");
  recordio::skipRight(cursor, 3);
  EXPECT_EQ(recordio::takeNumericField(cursor, 2).text, "de");
  // After "de" one character, "f", is left, and the first skip passes it. The skips add up, as no
  // record is started in between, so the largest one comes on top of a position already past the
  // end: a position that wrapped round would bring text back into view.
  for (const std::int32_t skip : {1, 1, 4, std::numeric_limits<std::int32_t>::max()}) {
    recordio::skipRight(cursor, skip);
    const recordio::NumericField field = recordio::takeNumericField(cursor, 2);
    EXPECT_EQ(field.text, "");
    EXPECT_EQ(field.padding, 2u);
  }
  cursor.startRecord("xy");
  EXPECT_EQ(recordio::takeNumericField(cursor, 2).text, "xy");
}

// ---------------------------------------------------------------------------
// Read transfers over memory files

// A data line: six label columns, then each field in 5 columns and one
// ignored column.
std::string dataLine(const std::vector<std::string>& fields) {
  // Field i, counted from 0, lies in columns 7 + 6i to 11 + 6i. No field may be longer than five
  // characters, since 5 - field.size() is unsigned and would wrap to a huge length.
  std::string line = "LABEL:";
  for (const std::string& field : fields) line += std::string(5 - field.size(), ' ') + field + "|";
  return line;
}

// The seven records of one row: the block head and six data lines where the
// value of log T index t is t thousandths.
std::vector<std::string> plainRow() {
  // Index 0 is the block head, so data line d is at index d and holds the values from (d - 1) * 10
  // + 1 on: ten each, and 51 to 57 in the sixth. The digits carry no decimal point, so the edit
  // list's scaling makes "12" into 0.012.
  std::vector<std::string> lines = {"block head"};
  for (int first = 1; first <= 57; first += 10) {
    std::vector<std::string> fields;
    for (int t = first; t < first + 10 && t <= 57; ++t) fields.push_back(std::to_string(t));
    lines.push_back(dataLine(fields));
  }
  return lines;
}

// Computed in double and then rounded to float, which gives the bits the decoded fields must have.
float thousandths(int n) { return static_cast<float>(n * 1e-3); }

TEST_F(RecordInput, RowTransfers) {
  // Equal to no value expected here, so an element that the transfer leaves out shows.
  constexpr float SENTINEL = 99.0f;
  struct Case {
    const char* name;
    int dataLine;  // 1..6: the line that replaces plainRow's
    std::string line;
    std::vector<float> values;  // the values of that line; the rest as plainRow
  };
  const std::vector<float> zeros(10, 0.0f);
  // Besides the columns, the cases fix how the scaling by 1000 applies: "1.5" gives 0.0015, but a
  // field with an exponent is not scaled, so "1.5E0" gives 1.5 and "12-1" gives 1.2. "12E" cut off
  // by the record end is padded with blanks and counts as having an exponent, giving 12, while an
  // E in the last column of a full field is passed over and gives 0.012. Blanks between digits are
  // skipped: "1 2 3" is 123.
  const std::vector<Case> cases = {
      {"line without its last ignored column",
       1,
       "LABEL:    1|    2|    3|    4|    5|    6|    7|    8|    9|   10",
       {thousandths(1), thousandths(2), thousandths(3), thousandths(4), thousandths(5), thousandths(6), thousandths(7),
        thousandths(8), thousandths(9), thousandths(10)}},
      {"line ending after column 35",
       2,
       "LABEL:   11|   12|   13|   14|   15",
       {thousandths(11), thousandths(12), thousandths(13), thousandths(14), thousandths(15), 0, 0, 0, 0, 0}},
      {"first field cut short by the record end", 1, "LABEL:   7", {thousandths(7), 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The comma ends the first field; the skip passes column 10, so the
      // second field is columns 11 to 15 and the third starts at 17.
      {"comma in the first field",
       1,
       "LABEL:12,34 5678 0001",
       {thousandths(12), thousandths(4567), thousandths(1), 0, 0, 0, 0, 0, 0, 0}},
      {"empty line", 3, "", zeros},
      {"exponent letter at the record end is padded", 1, "LABEL:12E", {12.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"exponent letter closing the field", 1, "LABEL:  12E", {thousandths(12), 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"signed and blank fields",
       4,
       "LABEL:-3456|  1.5|1.5E0|-0012|     |   -0|1 2 3|12-1 ",
       {thousandths(-3456), static_cast<float>(15 * 1e-4), 1.5f, thousandths(-12), 0.0f, -0.0f, thousandths(123),
        static_cast<float>(12 * 1e-1), 0, 0}},
      {"sixth line read to column 47 only",
       6,
       "LABEL:   51|   52|   53|   54|   55|   56|   57|xx,x?,garbage",
       {thousandths(51), thousandths(52), thousandths(53), thousandths(54), thousandths(55), thousandths(56),
        thousandths(57)}},
      {"sixth line ending after column 35",
       6,
       "LABEL:   51|   52|   53|   54|   55",
       {thousandths(51), thousandths(52), thousandths(53), thousandths(54), thousandths(55), 0, 0}},
  };
  for (const char* lineEnd : {"\n", "\r\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lineEnd[0] == '\r' ? ", CR LF" : ", LF"));
      std::vector<std::string> lines = plainRow();
      lines[static_cast<std::size_t>(c.dataLine)] = c.line;
      // One more record behind the row shows below whether the transfer took a record too many or
      // too few.
      MemoryUnit memory(joinLines(lines, lineEnd) + "after" + lineEnd);
      std::vector<float> row(57, SENTINEL);
      const IoItem items[] = {IoItem::run(row.data(), 57, 1)};
      ASSERT_EQ(recordio::readTransfer(memory.unit, merge::ROW_EDITS, items), std::nullopt);
      for (int t = 1; t <= 57; ++t) {
        const int first = (c.dataLine - 1) * 10 + 1;
        const float expected = t >= first && t < first + static_cast<int>(c.values.size())
                                   ? c.values[static_cast<std::size_t>(t - first)]
                                   : thousandths(t);
        EXPECT_EQ(bits(row[static_cast<std::size_t>(t - 1)]), bits(expected)) << "log T index " << t;
      }
      // The transfer consumed exactly its seven records.
      EXPECT_EQ(recordio::fetchRecord(memory.unit).record, "after");
    }
  }
}

TEST_F(RecordInput, WholeTableFillsItsStore) {
  // value(t, p) covers signs and all five columns; lines after 306 are never read.
  auto value = [](int t, int p) { return (t * 613 + p * 4099) % 199999 - 99999; };
  std::string text;
  // Twelve lines to skip, one of them 100000 bytes long and one empty, so that skipping has to
  // cope with a record far above the buffer's starting size and with one of no length.
  for (int i = 1; i <= 12; ++i) text += i == 5 ? std::string(100000, 'h') + "\n" : i == 7 ? "\n" : "header\n";
  for (int p = 1; p <= 42; ++p) {
    text += "  log P row\n";
    for (int first = 1; first <= 57; first += 10) {
      std::vector<std::string> fields;
      for (int t = first; t < first + 10 && t <= 57; ++t) {
        std::string digits = std::to_string(value(t, p) / 20);
        fields.push_back(digits);
      }
      text += dataLine(fields) + "\n";
    }
  }
  text += "not a number at all\n";
  recordio::setInitialRecordBufferSize(1000);
  MemoryUnit memory(text);
  // The table reader's plan of transfers fills a store it is given.
  merge::TableRows store;
  // Filled with a value that the table does not contain, so an element never stored fails the
  // comparison below.
  for (auto& row : store) std::fill(std::begin(row), std::end(row), 99.0f);
  int transfers = 0;
  merge::forEachTableTransfer(store, [&](recordio::EditList list, recordio::IoItemList items, merge::TablePlace) {
    ++transfers;
    EXPECT_EQ(recordio::readTransfer(memory.unit, list, items), std::nullopt) << "transfer " << transfers;
    return true;
  });
  // One transfer for each skipped line and one for each row of seven records.
  EXPECT_EQ(transfers, 12 + 42);
  for (int p = 1; p <= 42; ++p) {
    for (int t = 1; t <= 57; ++t) {
      // The store is indexed by pressure first, then temperature, both from 0.
      ASSERT_EQ(bits(store[p - 1][t - 1]), bits(thousandths(value(t, p) / 20))) << "t " << t << ", p " << p;
    }
  }
  EXPECT_EQ(recordio::fetchRecord(memory.unit).record, "not a number at all");
}

TEST_F(RecordInput, TransferOutcomes) {
  // A field of 1000 columns, far wider than the short records, so the decoder depends on how the
  // missing columns are padded.
  constexpr recordio::ConstantEditList WIDE{{recordio::scaleFactor(3), recordio::fixedPoint(1, 1000, 0)}};
  // The character edit uses up the first value and three columns without storing a number, so the
  // first element keeps its sentinel and "12" goes to the second.
  constexpr recordio::ConstantEditList CHARACTERS_THEN_NUMBER{
      {recordio::characters(1, 3), recordio::fixedPoint(1, 2, 0)}};
  // After the number this list holds just a literal in a group. The second value finds nothing to
  // convert it, and the transfer must report that and not go round the group without end.
  constexpr recordio::ConstantEditList GROUP_WITHOUT_DATA_EDIT{
      {recordio::fixedPoint(1, 2, 0), recordio::groupOpen(1), recordio::literal("x"), recordio::groupClose()}};
  struct Case {
    const char* name;
    std::string content;
    recordio::EditList list;
    int values;
    std::optional<RunErrorNumber> error;
    std::vector<float> expected;  // SENTINEL where nothing is stored
  };
  constexpr float SENTINEL = 99.0f;
  constexpr RunErrorNumber CONVERSION = RunErrorNumber::InputConversionError;
  // 997 blanks and "12E" fill the 1000 columns exactly, so the E is in the last column and the
  // value is 0.012; with 300 blanks the field is padded and gives 12. A carriage return ahead of
  // the digits passes as a blank, but one between digits is an error. 1E40 lies beyond the largest
  // float. In the row cut short, the first line supplies ten values, nine of them blank and so
  // zero, and the eleventh needs a record that is not there.
  const std::vector<Case> cases = {
      {"wide field in a short record", "12E\n", WIDE, 1, {}, {12.0f}},
      {"wide field with long text in a short record", std::string(300, ' ') + "12E\n", WIDE, 1, {}, {12.0f}},
      {"wide field ending in its exponent letter", std::string(997, ' ') + "12E\n", WIDE, 1, {}, {thousandths(12)}},
      {"character field passes its columns", "abc12\n", CHARACTERS_THEN_NUMBER, 2, {}, {SENTINEL, 12.0f}},
      {"invalid field", "1.2.3\n", WIDE, 1, CONVERSION, {SENTINEL}},
      {"carriage return inside a data line", "head\nLABEL:  1\r5\n", merge::ROW_EDITS, 1, CONVERSION, {SENTINEL}},
      {"carriage return before the number", "head\nLABEL:\r  15\n", merge::ROW_EDITS, 1, {}, {thousandths(15)}},
      {"overflow", "head\nLABEL: 1E40\n", merge::ROW_EDITS, 1, CONVERSION, {SENTINEL}},
      {"end of file inside a row",
       "head\nLABEL:    1\n",
       merge::ROW_EDITS,
       11,
       RunErrorNumber::EndOfFileDuringRead,
       {thousandths(1), 0, 0, 0, 0, 0, 0, 0, 0, 0, SENTINEL}},
      {"no data edit for a value",
       "12\n",
       GROUP_WITHOUT_DATA_EDIT,
       2,
       RunErrorNumber::NoDataEditForItem,
       {12.0f, SENTINEL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryUnit memory(c.content);
    std::vector<float> values(static_cast<std::size_t>(c.values), SENTINEL);
    const IoItem items[] = {IoItem::run(values.data(), c.values, 1)};
    // After an error too the elements are compared: values converted before it stay stored, and
    // the failing one is left as it was.
    EXPECT_EQ(recordio::readTransfer(memory.unit, c.list, items), c.error);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(bits(values[i]), bits(c.expected[i])) << "value " << i + 1;
    }
  }
}

// A read loop whose watch goes on shows every record and field where the
// cursor found it, goes on after a field that is no number (leaving its
// value), and says how many records it made current when it ran out; the
// same through the walker and through the list's plan.
TEST_F(RecordInput, WatchedTransferShowsWhereEachFieldLies) {
  // A copy of what the watch was shown, with the text held as a string so that it outlives the
  // record buffer. Columns count from 1, records from 0.
  struct Seen {
    std::uint32_t record;
    std::size_t column;
    std::string text;
    bool comma;
    recordio::DecodeStatus status;
    bool operator==(const Seen&) const = default;
  };
  // Both ways of running the list must give the same fields and the same end, so one set of
  // expectations serves both.
  for (const bool planned : {false, true}) {
    SCOPED_TRACE(planned ? "through the plan" : "through the walker");
    struct Watched {
      std::vector<std::string> records;
      std::vector<Seen> fields;

      void record(std::uint32_t index, std::string_view record) {
        EXPECT_EQ(index, records.size());
        records.emplace_back(record);
      }
      bool field(const recordio::FieldRead& f) {
        fields.push_back({f.record, f.column, std::string(f.text), f.comma, f.decoded.status});
        // Goes on even after an invalid field, which is why the fields behind " x1  " are seen as
        // well.
        return true;
      }
    } watched;
    using recordio::DecodeStatus;
    // The comma in the first field moves every later field two columns left.
    MemoryUnit memory("block head\nLABEL:12,34 5678 x1    7\nLABEL:    1");
    std::vector<float> row(57, 99.0f);
    const IoItem items[] = {IoItem::run(row.data(), 57, 1)};
    const recordio::ReadLoopEnd end =
        planned ? recordio::readLoop(memory.unit, recordio::PlannedList<merge::ROW_EDITS>{}, items, watched)
                : recordio::readLoop(memory.unit, merge::ROW_EDITS, items, watched);
    EXPECT_EQ(end.error, recordio::RunErrorNumber::EndOfFileDuringRead);
    // The last line has no line feed but still counts as a record; the end of the file is met when
    // the row asks for a fourth.
    EXPECT_EQ(end.records, 3U);
    EXPECT_EQ(watched.records, (std::vector<std::string>{"block head", "LABEL:12,34 5678 x1    7", "LABEL:    1"}));
    // Ten fields from each of the two data lines; the block head has none.
    ASSERT_EQ(watched.fields.size(), 20U);
    // Without the comma the fields would start at 7, 13, 19 and 25. The comma in column 9 ends the
    // first one, column 10 is skipped, and the next start at 11, 17 and 23. The record has 24
    // columns, so from the fifth field on the position stays at 25 with no text, which decodes as
    // zero.
    const Seen first[] = {
        {1, 7, "12", true, DecodeStatus::Ok},           {1, 11, "4 567", false, DecodeStatus::Ok},
        {1, 17, " x1  ", false, DecodeStatus::Invalid}, {1, 23, " 7", false, DecodeStatus::Ok},
        {1, 25, "", false, DecodeStatus::Ok},  // past the end, the cursor stays there
    };
    for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(watched.fields[i], first[i]) << "field " << i + 1;
    EXPECT_EQ(watched.fields[10], (Seen{2, 7, "    1", false, DecodeStatus::Ok}));
    EXPECT_EQ(bits(row[0]), bits(thousandths(12)));
    EXPECT_EQ(bits(row[1]), bits(thousandths(4567)));
    // The invalid field left its element untouched, while the one behind it was stored.
    EXPECT_EQ(bits(row[2]), bits(99.0f));
    EXPECT_EQ(bits(row[3]), bits(thousandths(7)));
    EXPECT_EQ(bits(row[10]), bits(thousandths(1)));
  }
}

// ---------------------------------------------------------------------------
// Failing transfers end the process with their diagnostic

std::string fullTable(int lines) {
  std::vector<std::string> all;
  for (int i = 1; i <= 12; ++i) all.push_back("header " + std::to_string(i));
  for (int p = 1; p <= 42; ++p) {
    std::vector<std::string> row = plainRow();
    all.insert(all.end(), row.begin(), row.end());
  }
  all.resize(static_cast<std::size_t>(lines));
  return joinLines(all);
}

// Fails at every call, so a transfer that tried again would not get past it.
ssize_t failingRead(int, void*, std::size_t) {
  errno = EIO;
  return -1;
}

// A failing transfer ends its process, so each case runs in a child and is judged by the exit
// status and the start of the error output.
TEST(RecordInputDiagnostics, FailingTransfersEndTheRun) {
  struct Case {
    const char* name;
    std::string content;
    void (*inChild)();
    std::string firstLines;  // %s: the file's full path
    int status;
  };
  std::string badField = fullTable(306);
  // Both texts are 12 characters long, so the other columns of the line stay where they are. The
  // first match is the first data line of the first row.
  badField.replace(badField.find("LABEL:    1|"), 12, "LABEL:   1a|");
  const std::vector<Case> cases = {
      {"one line short", fullTable(305),
       [] {
         // Everything up to the last row reads; the diagnostic follows the mark.
         for (int i = 0; i < 12; ++i) recordio::readFormatted(11, merge::SKIP_EDITS, {});
         // The twelve headers and 41 rows take 299 of the 305 lines, leaving six for the last row,
         // which needs seven. The text written before that row shows that the error came there and
         // not earlier.
         for (int p = 1; p <= 41; ++p) {
           const IoItem row[] = {IoItem::run(&merge::AKAP(1, p, 1), 57, 1)};
           recordio::readFormatted(11, merge::ROW_EDITS, row);
         }
         (void)!write(2, "row 42\n", 7);
         const IoItem row[] = {IoItem::run(&merge::AKAP(1, 42, 1), 57, 1)};
         recordio::readFormatted(11, merge::ROW_EDITS, row);
       },
       "row 42\nrecio: severe (24): end-of-file during read, unit 11, file %s\n", 24},
      {"empty file", "", [] { merge::readInputTable(1); },
       "recio: severe (24): end-of-file during read, unit 11, file %s\n", 24},
      {"letter in a field", badField, [] { merge::readInputTable(1); },
       "recio: severe (64): input conversion error, unit 11, file %s\n", 64},
      {"failing read", fullTable(306),
       [] {
         // Replaced inside the child, so the test process keeps its own read.
         osCalls.read = failingRead;
         merge::readInputTable(1);
       },
       "recio: " + std::string(std::strerror(EIO)) + "\nrecio: severe (39): error during read, unit 11, file %s\n", 39},
  };
  const std::string dir = testsupport::makeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/table.dat";
    testsupport::writeFile(path, c.content);
    testsupport::ChildOptions options;
    // Unit 11, which the first table is read from, finds its file through this variable, and the
    // diagnostic then names the same path.
    options.setEnv = {{"FORT11", path}};
    options.workDir = dir;
    const testsupport::ChildResult result = testsupport::runInChild(c.inChild, options);
    std::string expected = c.firstLines;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(result.exitStatus, c.status);
    // Only the beginning is compared; what the run writes behind the diagnostic is left open.
    EXPECT_EQ(result.err.substr(0, expected.size()), expected);
  }
  testsupport::removeTree(dir);
}

}  // namespace
