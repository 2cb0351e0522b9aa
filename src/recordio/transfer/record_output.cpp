// SPDX-License-Identifier: MIT
// The write transfer's walk by the EditWalker, and what is kept out of its
// loop: the record's growth and its write. The record under construction
// and the acts on each stop are output_record.h's. A write the system
// accepts only in part is carried on with the rest, so a record is never
// silently shortened.
#include "recordio/transfer/record_output.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "recordio/transfer/edit_walker.h"
#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/run/signals.h"

namespace recordio {
namespace {

[[noreturn]] void fail(UnitFile& unit, RunErrorNumber number, int osError) {
  if (osError != 0) unit.osError = osError;
  raiseSevereRunError({number, unit.unit, unit.name(), osError});
}

}  // namespace

void failWriteTransfer(UnitFile& unit, RunErrorNumber number, int osError) { fail(unit, number, osError); }

[[gnu::noinline]] RecordRoom growRecord(UnitFile& unit, std::size_t end) {
  RecordBuffer& buffer = unit.record;
  std::size_t grown = std::max({end + 1, buffer.capacity + RECORD_GROWTH_STEP, buffer.capacity * 2});
  if (!reserveRecordBuffer(buffer, grown)) fail(unit, RunErrorNumber::InsufficientVirtualMemory, 0);
  return {buffer.data, buffer.capacity};
}

namespace {

// One write of the record (its first length characters) and its line feed,
// carried on for as long as the system takes part of it.
[[gnu::always_inline]] inline void writeWhole(UnitFile& unit, std::size_t length) {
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
}

// The first record on a unit that is cut, then the cut of an older, longer
// file. The cut follows only a complete write: when the first record
// fails, an older file keeps every byte the run did not write over. A
// signal that ends the run between the two would leave the new first
// record in front of the old table's rest, so the signals sent to stop a
// run are held back across both and delivered once the file is a prefix
// of the new table. Only SIGKILL can still come between. Kept apart from
// the write of every other record, whose loop it would otherwise slow.
[[gnu::noinline, gnu::cold]] void writeFirstRecordAndCut(UnitFile& unit, std::size_t length) {
  const HeldSignals held(stoppingSignals());
  writeWhole(unit, length);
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

}  // namespace

void writeRecord(UnitFile& unit, std::size_t length) {
  if (unit.truncateAtFirstWrite) [[unlikely]] {
    writeFirstRecordAndCut(unit, length);
  } else {
    writeWhole(unit, length);
  }
}

namespace {

// One write transfer: the walker's stops, acted on one by one. The walker
// and the record belong to this call alone.
void transfer(UnitFile& unit, EditList list, IoItemList items) {
  GroupStack groups;
  EditWalker walker(list, items, groups);
  OutputRecord record(unit);
  while (actOnWriteStop(record, walker.nextStop())) {
  }
}

}  // namespace

UnitFile& connectUnitForWriting(std::int32_t unitNumber) {
  UnitFile& unit = connectUnit(unitNumber, true);
  if (unit.readOnly) fail(unit, RunErrorNumber::WriteToReadOnlyFile, 0);
  return unit;
}

void writeFormatted(std::int32_t unitNumber, EditList list, IoItemList items) {
  transfer(connectUnitForWriting(unitNumber), list, items);
}

}  // namespace recordio
