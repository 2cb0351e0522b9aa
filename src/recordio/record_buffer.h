// The byte buffer a unit keeps for its records: the record under
// construction on output, the bytes read and not yet consumed on input.
// Allocated with the realloc entry of osCalls so that failures are values,
// never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recordio {

// Output: one field of the last record completed, as it still stands in the
// buffer. A fixed-point field is a function of these alone, so the next
// record keeps it where it would write it again unchanged.
struct PlacedField {
  std::size_t column = 0;
  std::int32_t width = 0;  // 0: nothing to keep
  std::uint32_t bits = 0;  // the value's
  std::uint8_t decimals = 0;
  std::int8_t scale = 0;
};

inline constexpr std::size_t PLACED_FIELDS = 16;  // the first fields of a record are remembered

struct RecordBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t start = 0;  // input: offset of the first unconsumed byte
  std::size_t count = 0;  // input: number of unconsumed bytes
  // Output: the first fields of the last record completed, in the order they
  // were placed; entries from placedCount on keep nothing. Input forgets
  // them, since it reuses the bytes.
  PlacedField placed[PLACED_FIELDS] = {};
  std::size_t placedCount = 0;
};

// Nothing placed is kept any longer: the bytes are to be used otherwise.
inline void forgetPlacedFields(RecordBuffer& buffer) noexcept {
  for (std::size_t i = 0; i < buffer.placedCount; ++i) buffer.placed[i].width = 0;
  buffer.placedCount = 0;
}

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
