// SPDX-License-Identifier: MIT
// Record buffers grow through osCalls.realloc so that a test can make any
// single growth fail; the callers turn that failure into their own error
// number (InsufficientVirtualMemory while connecting, FileBufferOutOfMemory
// while an input record grows).
//
// The starting size only sets how much a unit reads per call and how soon a
// long output record has to grow the buffer. One page is the least a buffer
// touches: every page of a fresh buffer costs a fault when it is first
// filled, and six units with larger buffers spend more on those faults
// than on the reads a larger buffer saves. 4 KiB reads an input table of
// this program in five reads and never grows for its 80-column output
// records.
#include "recordio/transfer/record_buffer.h"

#include <cstdlib>

#include "recordio/os_calls.h"

namespace recordio {
namespace {

constinit std::size_t startingSize = 4096;

}  // namespace

std::size_t initialRecordBufferSize() noexcept { return startingSize; }

// A buffer of zero bytes could never grow by doubling, so the floor is one.
void setInitialRecordBufferSize(std::size_t size) noexcept { startingSize = size == 0 ? 1 : size; }

bool reserveRecordBuffer(RecordBuffer& buffer, std::size_t capacity) noexcept {
  if (capacity <= buffer.capacity) return true;
  void* grown = osCalls.realloc(buffer.data, capacity);
  if (grown == nullptr) return false;
  buffer.data = static_cast<char*>(grown);
  buffer.capacity = capacity;
  return true;
}

void releaseRecordBuffer(RecordBuffer& buffer) noexcept {
  osCalls.free(buffer.data);
  buffer = RecordBuffer{};
}

}  // namespace recordio
