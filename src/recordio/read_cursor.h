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

// One numeric field of width w: the characters taken from the record
// (text, a view into it) followed, where the record ended first, by padding
// blanks. A comma ends the field early and is consumed. Never fails.
struct NumericField {
  std::string_view text;
  std::size_t padding = 0;
};

// The cases met at every field of a table (a move inside the record, a
// short field inside it) are inline; the rest, past the end of the record
// or through a long field, is out of line. Those take the cursor by value
// and hand back its new state, so that a transfer's cursor never has its
// address taken and stays in registers.
ReadCursor skipRightPastEnd(ReadCursor cursor, std::size_t columns) noexcept;
struct CutField {
  NumericField field;
  ReadCursor cursor;
};
CutField takeLongOrShortenedField(ReadCursor cursor, std::size_t width) noexcept;

// Below this width a scan in place costs less than a call to memchr.
inline constexpr std::size_t SHORT_FIELD = 16;

// Moves n columns right; what passes the end of the record goes into the
// pending skip. Never fails.
inline void skipRight(ReadCursor& cursor, std::int32_t n) noexcept {
  if (n <= 0) return;
  const auto columns = static_cast<std::size_t>(n);
  // While the pending skip is above 0 the position is at the record's end,
  // where no move of a column or more fits.
  if (columns <= cursor.record.size() - cursor.position) {
    cursor.position += columns;
    return;
  }
  cursor = skipRightPastEnd(cursor, columns);
}

inline NumericField takeNumericField(ReadCursor& cursor, std::int32_t w) noexcept {
  if (w <= 0) return {};
  const auto width = static_cast<std::size_t>(w);
  // While the pending skip is above 0 the position is at the record's end,
  // so a field that fits before the end implies there is none.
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
