// SPDX-License-Identifier: MIT
// Records are cut out of the unit's buffer in place. The buffer holds the
// bytes read and not yet consumed (start, count); a fill first moves them to
// the front and then reads into the whole free space behind them, so a long
// run of short lines costs one system read per buffer and no copying. When a
// fill leaves the buffer full without a line feed the record is longer than
// the buffer: it doubles and fills again. Once a read has returned end of
// file no further read is made (atEndOfFile), and whatever is left without a
// line feed is the last record.
#include "recordio/transfer/input_buffer.h"

#include <cerrno>
#include <cstring>

#include "recordio/os_calls.h"
#include "recordio/run/run_error_messages.h"

namespace recordio {
namespace {

// Reads into the free space behind the unconsumed bytes, which start at
// offset 0, until it is full or a read returns fewer bytes than asked.
std::optional<RunErrorNumber> fill(UnitFile& unit) noexcept {
  RecordBuffer& buffer = unit.record;
  while (buffer.count < buffer.capacity) {
    const std::size_t free = buffer.capacity - buffer.count;
    const std::size_t ask = free < MAX_READ_BYTES ? free : MAX_READ_BYTES;
    const ssize_t got =
        retryInterrupted([&] { return osCalls.read(unit.descriptor, buffer.data + buffer.count, ask); });
    if (got < 0) {
      unit.osError = errno;
      return RunErrorNumber::ErrorDuringRead;
    }
    if (got == 0) {
      unit.atEndOfFile = true;
      break;
    }
    buffer.count += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < ask) break;
  }
  return std::nullopt;
}

std::optional<RunErrorNumber> grow(RecordBuffer& buffer) noexcept {
  std::size_t capacity = buffer.capacity * 2;
  if (buffer.capacity == 0) {
    capacity = initialRecordBufferSize();
    if (capacity == 0) capacity = 1;
  } else if (capacity / 2 != buffer.capacity) {
    return RunErrorNumber::FileBufferOutOfMemory;
  }
  if (!reserveRecordBuffer(buffer, capacity)) return RunErrorNumber::FileBufferOutOfMemory;
  return std::nullopt;
}

// Hands out length bytes from the front of the unconsumed ones as a record;
// consumed bytes (the record and its line feed, if any) are dropped.
RecordFetch cut(UnitFile& unit, std::size_t length, std::size_t consumed) noexcept {
  RecordBuffer& buffer = unit.record;
  std::string_view record(buffer.data + buffer.start, length);
  buffer.start += consumed;
  buffer.count -= consumed;
  // One carriage return directly before the line feed belongs to the line
  // end; any other carriage return is data.
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  // A line holding only the old end-of-file byte ends the file for good.
  if (record.size() == 1 && record.front() == '\x1A') {
    unit.atEndOfFile = true;
    unit.endedByMark = true;
    buffer.start = 0;
    buffer.count = 0;
    return {{}, RunErrorNumber::EndOfFileDuringRead};
  }
  return {record, std::nullopt};
}

}  // namespace

RecordFetch fetchRecord(UnitFile& unit) noexcept {
  RecordBuffer& buffer = unit.record;
  std::size_t searched = 0;  // leading unconsumed bytes known to hold no line feed
  for (;;) {
    if (buffer.count > searched) {
      const char* first = buffer.data + buffer.start;
      const void* lineFeed = std::memchr(first + searched, '\n', buffer.count - searched);
      if (lineFeed != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - first);
        return cut(unit, length, length + 1);
      }
      searched = buffer.count;
    }
    if (unit.atEndOfFile) {
      if (buffer.count == 0) return {{}, RunErrorNumber::EndOfFileDuringRead};
      // The last line of a file needs no line feed.
      unit.lastLineUnended = true;
      return cut(unit, buffer.count, buffer.count);
    }
    if (buffer.start != 0) {
      if (buffer.count != 0) std::memmove(buffer.data, buffer.data + buffer.start, buffer.count);
      buffer.start = 0;
    }
    if (buffer.count == buffer.capacity) {
      if (const std::optional<RunErrorNumber> error = grow(buffer)) return {{}, error};
    }
    if (const std::optional<RunErrorNumber> error = fill(unit)) return {{}, error};
  }
}

}  // namespace recordio
