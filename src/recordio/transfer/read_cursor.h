// SPDX-License-Identifier: MIT
// The position of a read transfer inside its current record: moving right
// and cutting numeric fields. Past the end of a record nothing is read: a
// field there is all blanks, so a short record reads as if extended with
// blanks without ever being extended. No edit moves left, so the columns
// passed beyond the end need not be counted: the position simply stops at
// the end. Records are never copied: a field is a view into the record plus
// a count of the blanks that would complete it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

struct ReadCursor {
  std::string_view record;
  std::size_t position = 0;  // columns already passed, 0..record.size()

  void startRecord(std::string_view next) noexcept {
    record = next;
    position = 0;
  }
};

// One numeric field of width w: the characters taken from the record
// (text, a view into it) followed, where the record ended first, by padding
// blanks. A comma ends the field early and is consumed. Never fails.
struct NumericField {
  std::string_view text;
  std::size_t padding = 0;
};

// A field that reaches the record's end or is longer than SHORT_FIELD is cut
// out of line. It takes the cursor by value and hands back the new one, as
// the transfer's cursor is a value of the transfer alone.
struct CutField {
  NumericField field;
  ReadCursor cursor;
};
CutField takeLongOrShortenedField(ReadCursor cursor, std::size_t width) noexcept;

// Below this width a scan in place costs less than a call to memchr.
inline constexpr std::size_t SHORT_FIELD = 16;

// Moves n columns right (n >= 1, as every width of an edit list is), at
// most to the record's end. Never fails.
[[gnu::always_inline]] inline void skipRight(ReadCursor& cursor, std::int32_t n) noexcept {
  const auto columns = static_cast<std::size_t>(n);
  const std::size_t left = cursor.record.size() - cursor.position;
  cursor.position += columns < left ? columns : left;
}

// The field of width w (w >= 1) at the position.
inline NumericField takeNumericField(ReadCursor& cursor, std::int32_t w) noexcept {
  const auto width = static_cast<std::size_t>(w);
  if (width > SHORT_FIELD || width > cursor.record.size() - cursor.position) {
    const CutField cut = takeLongOrShortenedField(cursor, width);
    cursor = cut.cursor;
    return cut.field;
  }
  const char* first = cursor.record.data() + cursor.position;
  // A comma ends the field early and is consumed; later fields shift left.
  for (std::size_t i = 0; i < width; ++i) {
    if (first[i] == ',') {
      cursor.position += i + 1;
      return {{first, i}, 0};
    }
  }
  cursor.position += width;
  return {{first, width}, 0};
}

}  // namespace recordio
