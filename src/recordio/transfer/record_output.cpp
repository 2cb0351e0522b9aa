// SPDX-License-Identifier: MIT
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
// character of a record is stored once, and nothing of the last record
// shows in the next.
#include "recordio/transfer/record_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "recordio/transfer/edit_walker.h"
#include "recordio/conversion/format_fixed.h"
#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"

namespace recordio {
namespace {

[[noreturn]] void fail(UnitFile& unit, RunErrorNumber number, int osError) {
  if (osError != 0) unit.osError = osError;
  raiseSevereRunError({number, unit.unit, unit.name(), osError});
}

// The record under construction; its characters live in unit.record, whose
// storage and size are held here too, refreshed whenever it grows.
struct OutputRecord {
  UnitFile& unit;
  char* data;
  std::size_t capacity;
  std::size_t column = 0;  // 0-based: the next character goes to data[column]
  std::size_t length = 0;

  explicit OutputRecord(UnitFile& of) noexcept : unit(of), data(of.record.data), capacity(of.record.capacity) {}
};

// Room for the characters up to end (exclusive) plus the line feed that
// completeRecord puts behind them: the rare path, kept out of the loop.
[[gnu::noinline]] RecordBuffer& growRecord(UnitFile& unit, std::size_t end) {
  RecordBuffer& buffer = unit.record;
  std::size_t grown = std::max({end + 1, buffer.capacity + RECORD_GROWTH_STEP, buffer.capacity * 2});
  if (!reserveRecordBuffer(buffer, grown)) fail(unit, RunErrorNumber::InsufficientVirtualMemory, 0);
  return buffer;
}

inline void makeRoom(OutputRecord& record, std::size_t end) {
  if (end < record.capacity) return;
  const RecordBuffer& buffer = growRecord(record.unit, end);
  record.data = buffer.data;
  record.capacity = buffer.capacity;
}

// Returns where a field of width characters goes, the buffer blank up to it.
inline char* placeField(OutputRecord& record, std::size_t width) {
  const std::size_t end = record.column + width;
  makeRoom(record, end);
  if (record.column > record.length) std::memset(record.data + record.length, ' ', record.column - record.length);
  char* field = record.data + record.column;
  record.column = end;
  record.length = end;
  return field;
}

inline void placeFixedPoint(OutputRecord& record, float value, const EditItem& edit, std::int8_t k) {
  char* field = placeField(record, static_cast<std::size_t>(edit.width));
  formatFixed(value, edit.width, edit.decimals, k, field);
}

// One write of the record (its first length characters) and its line feed;
// then the cut of an older, longer file after the first record written on
// the unit. The cut follows only a complete write: when the first record
// fails, an older file keeps every byte the run did not write over.
void writeRecord(UnitFile& unit, std::size_t length) {
  unit.record.data[length] = '\n';
  const char* next = unit.record.data;
  std::size_t left = length + 1;
  while (left > 0) {
    const ssize_t written =
        retryInterrupted([&] { return osCalls.write(unit.descriptor, next, std::min(left, MAX_WRITE_PIECE)); });
    if (written < 0) fail(unit, RunErrorNumber::ErrorDuringWrite, errno);
    // A write that takes nothing and reports nothing would loop for ever.
    if (written == 0) fail(unit, RunErrorNumber::ErrorDuringWrite, 0);
    std::size_t taken = std::min(static_cast<std::size_t>(written), left);
    next += taken;
    left -= taken;
  }
  if (unit.truncateAtFirstWrite) {
    // The cut is made where the first record ended, not at its size: a
    // descriptor the unit took over may have started further on, and
    // nothing before the run's first byte is touched. A
    // file without a position has nothing to cut.
    const off_t position = osCalls.lseek(unit.descriptor, 0, SEEK_CUR);
    if (position < 0 && errno != ESPIPE) fail(unit, RunErrorNumber::ErrorDuringWrite, errno);
    if (position >= 0 && osCalls.ftruncate(unit.descriptor, position) != 0 && errno != EINVAL) {
      fail(unit, RunErrorNumber::ErrorDuringWrite, errno);
    }
    unit.truncateAtFirstWrite = false;
  }
}

// The record goes to the file and a new empty one begins.
inline void completeRecord(OutputRecord& record) {
  makeRoom(record, record.length);
  writeRecord(record.unit, record.length);
  record.column = 0;
  record.length = 0;
}

// One write transfer: the walker's stops, acted on one by one. The walker
// and the record belong to this call alone.
void transfer(UnitFile& unit, EditList list, IoItemList items) {
  GroupStack groups;
  EditWalker walker(list, items, groups);
  OutputRecord record(unit);
  for (;;) {
    const WalkStop stop = walker.nextStop();
    switch (stop.kind) {
      case WalkStop::Kind::Data: {
        const std::int32_t width = stop.edit->width;
        if (stop.edit->kind == EditKind::FixedPoint) {
          placeFixedPoint(record, *stop.value, *stop.edit, stop.scale);
        } else {
          // A character field has no characters to take from a numeric
          // value: it is left blank.
          std::memset(placeField(record, static_cast<std::size_t>(width)), ' ', static_cast<std::size_t>(width));
        }
        break;
      }
      case WalkStop::Kind::Literal: {
        const std::string_view text = stop.edit->text;
        if (!text.empty()) std::memcpy(placeField(record, text.size()), text.data(), text.size());
        break;
      }
      case WalkStop::Kind::SkipRight:
        record.column += static_cast<std::size_t>(stop.edit->width);
        break;
      case WalkStop::Kind::NextRecord:
      case WalkStop::Kind::Revert:
        completeRecord(record);
        break;
      case WalkStop::Kind::End:
        completeRecord(record);
        return;
      case WalkStop::Kind::NoDataEdit:
        fail(unit, RunErrorNumber::NoDataEditForItem, 0);
    }
  }
}

}  // namespace

void writeFormatted(std::int32_t unitNumber, EditList list, IoItemList items) {
  UnitFile& unit = connectUnit(unitNumber, true);
  if (unit.readOnly) fail(unit, RunErrorNumber::WriteToReadOnlyFile, 0);
  transfer(unit, list, items);
}

}  // namespace recordio
