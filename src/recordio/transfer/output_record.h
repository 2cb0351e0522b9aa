// SPDX-License-Identifier: MIT
// The record under construction of a write transfer, and what the transfer
// does at each stop of its walk (actOnWriteStop). Both ways a write
// transfer walks its list, the EditWalker's loop and a constant list's
// plan (planned_walk.h), act through this one function; under a plan every
// stop is known at compile time, so its switch and the columns of the
// record fold away and what is left per field is its formatting.
//
// Fields and literals are placed straight into the unit's record buffer,
// which serves from record to record; there is no intermediate copy and
// nothing is held back: a completed record and its line feed leave in one
// write (pieces only for very long records).
//
// Columns are only ever placed at or after the record's current length (no
// edit moves left), so the buffer is kept blank where nothing was placed by
// filling just the gap a SkipRight leaves before the next field: every
// character of a record is stored once, and nothing of the last record
// shows in the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recordio/conversion/format_fixed.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/edit_walker.h"
#include "recordio/transfer/unit_files.h"

namespace recordio {

// Reports a failed write transfer on the unit (osError, when not 0, becomes
// the unit's) and ends the run.
[[noreturn]] void failWriteTransfer(UnitFile& unit, RunErrorNumber number, int osError);

// The unit connected for a write transfer, which may write to it.
UnitFile& connectUnitForWriting(std::int32_t unit);

// The storage of a record under construction.
struct RecordRoom {
  char* data;
  std::size_t capacity;
};

// Room in the unit's record for the characters up to end (exclusive) plus
// the line feed that completeRecord puts behind them: the rare path, out of
// line. Its callers test for room in place rather than through a helper in
// line, which the debugging information would list at every field of an
// unrolled plan, and a traceback read.
RecordRoom growRecord(UnitFile& unit, std::size_t end);

// The unit's record (its first length characters) and its line feed, to the
// file; the cut after the first record on the unit.
void writeRecord(UnitFile& unit, std::size_t length);

// The record under construction; its characters live in unit.record, whose
// storage and size are held here too, refreshed whenever it grows.
struct OutputRecord {
  UnitFile& unit;
  RecordRoom room;
  std::size_t column = 0;  // 0-based: the next character goes to room.data[column]
  std::size_t length = 0;

  explicit OutputRecord(UnitFile& of) noexcept : unit(of), room{of.record.data, of.record.capacity} {}
};

// Returns where a field of width characters goes, the buffer blank up to it.
inline char* placeField(OutputRecord& record, std::size_t width) {
  const std::size_t end = record.column + width;
  if (end >= record.room.capacity) record.room = growRecord(record.unit, end);
  char* data = record.room.data;
  if (record.column > record.length) std::memset(data + record.length, ' ', record.column - record.length);
  record.column = end;
  record.length = end;
  return data + end - width;
}

// The record goes to the file and a new empty one begins.
inline void completeRecord(OutputRecord& record) {
  if (record.length >= record.room.capacity) record.room = growRecord(record.unit, record.length);
  writeRecord(record.unit, record.length);
  record.column = 0;
  record.length = 0;
}

// What a write transfer does at one stop of its walk; false once the
// transfer is over.
[[gnu::always_inline]] inline bool actOnWriteStop(OutputRecord& record, const WalkStop& stop) {
  switch (stop.kind) {
    case WalkStop::Kind::Data: {
      const std::int32_t width = stop.edit->width;
      if (stop.edit->kind == EditKind::FixedPoint) {
        char* field = placeField(record, static_cast<std::size_t>(width));
        formatFixed(*stop.value, width, stop.edit->decimals, stop.scale, field);
      } else {
        // A character field has no characters to take from a numeric
        // value: it is left blank.
        std::memset(placeField(record, static_cast<std::size_t>(width)), ' ', static_cast<std::size_t>(width));
      }
      return true;
    }
    case WalkStop::Kind::Literal: {
      const std::string_view text = stop.edit->text;
      if (!text.empty()) std::memcpy(placeField(record, text.size()), text.data(), text.size());
      return true;
    }
    case WalkStop::Kind::SkipRight:
      record.column += static_cast<std::size_t>(stop.edit->width);
      return true;
    case WalkStop::Kind::NextRecord:
    case WalkStop::Kind::Revert:
      completeRecord(record);
      return true;
    case WalkStop::Kind::End:
      completeRecord(record);
      return false;
    case WalkStop::Kind::NoDataEdit:
      failWriteTransfer(record.unit, RunErrorNumber::NoDataEditForItem, 0);
  }
  return false;
}

}  // namespace recordio
