// The position of a read transfer inside its current record: columns passed
// and the pending skip beyond the record's end; cutting numeric fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

struct ReadCursor {
  std::string_view record;
  std::size_t position = 0;     // columns already passed, 0..record.size()
  std::size_t pendingSkip = 0;  // columns moved beyond the end of the record

  void startRecord(std::string_view next) noexcept {
    record = next;
    position = 0;
    pendingSkip = 0;
  }
};

void skipRight(ReadCursor& cursor, std::int32_t n) noexcept;

// The text of one numeric field of width w (see the comma and short-record
// rules in the source). The view points into the record or into scratch,
// which the caller provides with room for w characters for fields that run
// past the end of the record.
std::string_view takeNumericField(ReadCursor& cursor, std::int32_t w, char* scratch) noexcept;

}  // namespace recordio
