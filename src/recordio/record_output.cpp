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
[[gnu::noinline]] void growRecord(OutputRecord& record, std::size_t end) {
  RecordBuffer& buffer = record.unit.record;
  std::size_t grown = std::max({end + 1, buffer.capacity + RECORD_GROWTH_STEP, buffer.capacity * 2});
  if (!reserveRecordBuffer(buffer, grown)) fail(record.unit, InsufficientVirtualMemory, 0);
}

inline void makeRoom(OutputRecord& record, std::size_t end) {
  if (end >= record.unit.record.capacity) growRecord(record, end);
}

// Returns where a field of width characters goes, the buffer blank up to it.
inline char* placeField(OutputRecord& record, std::size_t width) {
  makeRoom(record, record.column + width);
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

// What a fixed-point field is made of; never 0, since the width is at least 1.
inline std::uint64_t fieldEdit(float value, std::int32_t width, std::uint8_t decimals, std::int8_t scale) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(value)} | std::uint64_t{decimals} << 32 |
         std::uint64_t{static_cast<std::uint8_t>(scale)} << 40 | static_cast<std::uint64_t>(width) << 48;
}

inline void placeFixedPoint(OutputRecord& record, float value, std::int32_t width, std::uint8_t decimals,
                            std::int8_t scale) {
  const std::size_t index = record.placements;
  const std::size_t column = record.column;
  char* field = placeField(record, static_cast<std::size_t>(width));
  // Widths beyond 16 bits do not fit the key; such fields are always written.
  if (index < PLACED_FIELDS && width <= 0xFFFF) {
    RecordBuffer& buffer = record.unit.record;
    const std::uint64_t edit = fieldEdit(value, width, decimals, scale);
    PlacedField& last = buffer.placed[index];
    if (index < buffer.placedCount && last.edit == edit && last.column == column) return;
    last = {column, edit};
  } else if (index < PLACED_FIELDS) {
    record.unit.record.placed[index].edit = 0;
  }
  formatFixed(value, width, decimals, scale, field);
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

// One write of the record and its line feed; then the cut of an older,
// longer file after the first record written on the unit.
void completeRecord(OutputRecord& record) {
  UnitFile& unit = record.unit;
  makeRoom(record, record.length);
  record.unit.record.data[record.length] = '\n';
  const char* next = unit.record.data;
  std::size_t left = record.length + 1;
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
  unit.record.placedCount = std::min(record.placements, PLACED_FIELDS);
  record.column = 0;
  record.length = 0;
  record.placements = 0;
}

}  // namespace

void writeFormatted(std::int32_t unitNumber, EditList list, IoItemList items) {
  UnitFile& unit = connectUnit(unitNumber, true);
  if (unit.readOnly) fail(unit, WriteToReadOnlyFile, 0);
  OutputRecord record{unit};
  EditWalker walker(list, items);
  for (;;) {
    const WalkStop stop = walker.nextStop();
    switch (stop.kind) {
      case WalkStop::Kind::Data: {
        const std::int32_t width = stop.edit->width;
        float* value = stop.value;
        do {
          if (width < 1) continue;
          if (stop.edit->kind == EditKind::FixedPoint) {
            placeFixedPoint(record, *value, width, stop.edit->decimals, stop.scale);
          } else {
            // A character field has no characters to take from a numeric
            // value: it is left blank.
            std::memset(placeOther(record, static_cast<std::size_t>(width)), ' ', static_cast<std::size_t>(width));
          }
        } while (walker.nextApplication(value));
        break;
      }
      case WalkStop::Kind::Literal:
        if (!stop.text.empty()) std::memcpy(placeOther(record, stop.text.size()), stop.text.data(), stop.text.size());
        break;
      case WalkStop::Kind::SkipRight:
        if (stop.columns > 0) record.column += static_cast<std::size_t>(stop.columns);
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

}  // namespace recordio
