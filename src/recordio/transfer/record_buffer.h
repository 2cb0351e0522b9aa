// SPDX-License-Identifier: MIT
// The byte buffer a unit keeps for its records: the record under
// construction on output, the bytes read and not yet consumed on input.
// Allocated with the realloc entry of osCalls so that failures are values,
// never exceptions.
#pragma once

#include <cstddef>

namespace recordio {

struct RecordBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t start = 0;  // input: offset of the first unconsumed byte
  std::size_t count = 0;  // input: number of unconsumed bytes
};

// Starting capacity given to a unit's buffer when it is connected. Tests
// lower it to reach buffer-fill boundaries with small files.
std::size_t initialRecordBufferSize() noexcept;
void setInitialRecordBufferSize(std::size_t size) noexcept;

// Grows buffer to at least capacity bytes, keeping its contents; false when
// memory is exhausted (the buffer is then unchanged). Never shrinks.
bool reserveRecordBuffer(RecordBuffer& buffer, std::size_t capacity) noexcept;

// Frees the storage and resets every field.
void releaseRecordBuffer(RecordBuffer& buffer) noexcept;

}  // namespace recordio
