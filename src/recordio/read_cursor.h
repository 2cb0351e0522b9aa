// The position of a read transfer inside its current record: the columns
// passed and the pending skip beyond the record's end; moving right and
// cutting numeric fields. Records are never copied: a field is a view into
// the record plus a count of the blanks that would complete it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

struct ReadCursor {
  std::string_view record;
  std::size_t position = 0;     // columns already passed, 0..record.size()
  std::size_t pendingSkip = 0;  // columns moved beyond the end; above 0 only at the end

  void startRecord(std::string_view next) noexcept {
    record = next;
    position = 0;
    pendingSkip = 0;
  }
};

// Moves n columns right; what passes the end of the record goes into the
// pending skip. Never fails.
void skipRight(ReadCursor& cursor, std::int32_t n) noexcept;

// One numeric field of width w: the characters taken from the record
// (text, a view into it) followed, where the record ended first, by padding
// blanks. A comma ends the field early and is consumed. Never fails.
struct NumericField {
  std::string_view text;
  std::size_t padding = 0;
};

NumericField takeNumericField(ReadCursor& cursor, std::int32_t w) noexcept;

}  // namespace recordio
