// The write transfer. Fields and literals are placed straight into the
// unit's record buffer, which serves from record to record; there is no
// intermediate copy and nothing is held back: a completed record and its
// line feed leave in one write (pieces only for very long records), and a
// write the system accepts only in part is carried on with the rest, so a
// record is never silently shortened.
//
// Columns are only ever placed at or after the record's current length (no
// edit moves left), so the buffer is kept blank where nothing was placed by
// filling just the gap a SkipRight leaves before the next field: every
// character of a record is stored once.
//
// For the same reason a field of the last record still stands in the buffer
// when the next record comes to place its own field at the same columns:
// nothing wrote there since, the next record's earlier fields and gaps lie
// to the left of it and the line feed to the right. So a fixed-point field
// that the same edit would format from the same value again is kept as it
// stands (the merged table repeats its log T and the three zero columns and
// the constant column from record to record).
#include "recordio/record_output.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "recordio/edit_walker.h"
#include "recordio/format_fixed.h"
#include "recordio/os_calls.h"
#include "recordio/run_error.h"
#include "recordio/run_error_messages.h"

namespace recordio {
namespace {

[[noreturn]] void fail(UnitFile& unit, std::uint16_t number, int osError) {
  if (osError != 0) unit.osError = osError;
  raiseSevereRunError({number, unit.unit, unit.name(), osError});
}

// The record under construction; its characters live in unit.record.
struct OutputRecord {
  UnitFile& unit;
  std::size_t column = 0;  // 0-based: the next character goes to data[column]
  std::size_t length = 0;
  std::size_t placements = 0;  // fields and literals placed so far
};

// Room for the characters up to end (exclusive) plus the line feed that
// completeRecord puts behind them.
[[gnu::noinline]] void growRecord(UnitFile& unit, std::size_t end) {
  RecordBuffer& buffer = unit.record;
  std::size_t grown = std::max({end + 1, buffer.capacity + RECORD_GROWTH_STEP, buffer.capacity * 2});
  if (!reserveRecordBuffer(buffer, grown)) fail(unit, InsufficientVirtualMemory, 0);
}

inline void makeRoom(UnitFile& unit, std::size_t end) {
  if (end >= unit.record.capacity) growRecord(unit, end);
}

// Returns where a field of width characters goes, the buffer blank up to it.
inline char* placeField(OutputRecord& record, std::size_t width) {
  makeRoom(record.unit, record.column + width);
  char* data = record.unit.record.data;
  if (record.column > record.length) std::memset(data + record.length, ' ', record.column - record.length);
  char* field = data + record.column;
  ++record.placements;
  record.column += width;
  record.length = record.column;
  return field;
}

// A field or literal that is not a fixed-point field is nothing to keep.
inline char* placeOther(OutputRecord& record, std::size_t width) {
  if (record.placements < PLACED_FIELDS) record.unit.record.placed[record.placements].edit = 0;
  return placeField(record, width);
}

// A fixed-point edit with the scale factor in force: its parameters and the
// part of a kept field's key they make (the value's bits are the rest).
// Widths beyond 16 bits do not fit the key; such fields are always written.
struct FixedShape {
  std::int32_t width;
  std::uint8_t decimals;
  std::int8_t scale;
  std::uint64_t key;  // 0: never kept; never 0 otherwise, since the width is at least 1

  FixedShape(const EditItem& edit, std::int8_t k) noexcept
      : width(edit.width), decimals(edit.decimals), scale(k),
        key(edit.width <= 0xFFFF ? std::uint64_t{edit.decimals} << 32 |
                                       std::uint64_t{static_cast<std::uint8_t>(k)} << 40 |
                                       static_cast<std::uint64_t>(edit.width) << 48
                                 : 0) {}
};

inline void placeFixedPoint(OutputRecord& record, float value, const FixedShape& shape) {
  const std::size_t index = record.placements;
  const std::size_t column = record.column;
  char* field = placeField(record, static_cast<std::size_t>(shape.width));
  if (index < PLACED_FIELDS) {
    RecordBuffer& buffer = record.unit.record;
    PlacedField& last = buffer.placed[index];
    if (shape.key != 0) {
      const std::uint64_t key = shape.key | std::bit_cast<std::uint32_t>(value);
      if (index < buffer.placedCount && last.edit == key && last.column == column) return;
      last = {column, key};
    } else {
      last.edit = 0;
    }
  }
  formatFixed(value, shape.width, shape.decimals, shape.scale, field);
}

// A write failure. When the failing record is the unit's first, the cut
// that would have followed it is made at once where the accepted bytes end:
// an older, longer file must not keep its tail behind the new bytes, which
// would leave a mix of the old table and the new one.
[[noreturn]] void failWrite(UnitFile& unit, std::size_t accepted, int osError) {
  if (unit.truncateAtFirstWrite) {
    unit.truncateAtFirstWrite = false;
    osCalls.ftruncate(unit.descriptor, static_cast<off_t>(accepted));
  }
  fail(unit, ErrorDuringWrite, osError);
}

// One write of the record (its first length characters) and its line feed;
// then the cut of an older, longer file after the first record written on
// the unit. The record's first placements fields are kept for the next.
void writeRecord(UnitFile& unit, std::size_t length, std::size_t placements) {
  makeRoom(unit, length);
  unit.record.data[length] = '\n';
  const char* next = unit.record.data;
  std::size_t left = length + 1;
  const std::size_t recordBytes = left;
  while (left > 0) {
    ssize_t written = osCalls.write(unit.descriptor, next, std::min(left, MAX_WRITE_PIECE));
    if (written < 0) {
      if (errno == EINTR) continue;
      failWrite(unit, recordBytes - left, errno);
    }
    // A write that takes nothing and reports nothing would loop for ever.
    if (written == 0) failWrite(unit, recordBytes - left, 0);
    std::size_t taken = std::min(static_cast<std::size_t>(written), left);
    next += taken;
    left -= taken;
  }
  if (unit.truncateAtFirstWrite) {
    // Every unit starts at offset 0 and this is its first record, so the
    // file position is the size of this record.
    if (osCalls.ftruncate(unit.descriptor, static_cast<off_t>(recordBytes)) != 0 && errno != EINVAL) {
      fail(unit, ErrorDuringWrite, errno);
    }
    unit.truncateAtFirstWrite = false;
  }
  unit.record.placedCount = std::min(placements, PLACED_FIELDS);
}

// The record goes to the file and a new empty one begins.
inline void completeRecord(OutputRecord& record) {
  writeRecord(record.unit, record.length, record.placements);
  record.column = 0;
  record.length = 0;
  record.placements = 0;
}

// One write transfer: the walker's stops, acted on one by one.
void transfer(UnitFile& unit, EditWalker& walker) {
  OutputRecord record{unit};
  for (;;) {
    const WalkStop stop = walker.nextStop();
    switch (stop.kind) {
      case WalkStop::Kind::Data: {
        const std::int32_t width = stop.edit->width;
        if (width < 1) break;
        if (stop.edit->kind == EditKind::FixedPoint) {
          placeFixedPoint(record, *stop.value, FixedShape(*stop.edit, stop.scale));
        } else {
          // A character field has no characters to take from a numeric
          // value: it is left blank.
          std::memset(placeOther(record, static_cast<std::size_t>(width)), ' ', static_cast<std::size_t>(width));
        }
        break;
      }
      case WalkStop::Kind::Literal: {
        const std::string_view text = stop.edit->text;
        if (!text.empty()) std::memcpy(placeOther(record, text.size()), text.data(), text.size());
        break;
      }
      case WalkStop::Kind::SkipRight:
        if (stop.edit->width > 0) record.column += static_cast<std::size_t>(stop.edit->width);
        break;
      case WalkStop::Kind::NextRecord:
      case WalkStop::Kind::Revert:
        completeRecord(record);
        break;
      case WalkStop::Kind::End:
        completeRecord(record);
        return;
      case WalkStop::Kind::NoDataEdit:
        fail(unit, NoDataEditForItem, 0);
    }
  }
}

}  // namespace

void writeFormatted(std::int32_t unitNumber, EditList list, IoItemList items) {
  UnitFile& unit = connectUnit(unitNumber, true);
  if (unit.readOnly) fail(unit, WriteToReadOnlyFile, 0);
  EditWalker walker(list, items);
  transfer(unit, walker);
}

}  // namespace recordio
