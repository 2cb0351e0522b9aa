// Column movement on input. Past the end of a record nothing is read: a
// field there is all blanks and the columns it would have covered join the
// pending skip, so a short record reads as if extended with blanks without
// ever being extended.
#include "recordio/read_cursor.h"

#include <cstring>
#include <limits>

namespace recordio {
namespace {

std::size_t saturatingAdd(std::size_t a, std::size_t b) noexcept {
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace

ReadCursor skipRightPastEnd(ReadCursor cursor, std::size_t columns) noexcept {
  if (cursor.pendingSkip > 0) {
    cursor.pendingSkip = saturatingAdd(cursor.pendingSkip, columns);
    return cursor;
  }
  const std::size_t left = cursor.record.size() - cursor.position;
  if (columns <= left) {
    cursor.position += columns;
  } else {
    cursor.position = cursor.record.size();
    cursor.pendingSkip = columns - left;
  }
  return cursor;
}

CutField takeLongOrShortenedField(ReadCursor cursor, std::size_t width) noexcept {
  // While the pending skip is above 0 the position is at the record's end,
  // so the field is w blanks either way.
  const std::size_t left = cursor.record.size() - cursor.position;
  const std::size_t inRecord = width < left ? width : left;
  const char* first = cursor.record.data() + cursor.position;
  // A comma ends the field early and is consumed; later fields shift left.
  // Short fields are scanned in place, long ones with memchr.
  const char* comma = nullptr;
  if (inRecord <= SHORT_FIELD) {
    for (std::size_t i = 0; i < inRecord; ++i) {
      if (first[i] == ',') {
        comma = first + i;
        break;
      }
    }
  } else {
    comma = static_cast<const char*>(std::memchr(first, ',', inRecord));
  }
  if (comma != nullptr) {
    const auto length = static_cast<std::size_t>(comma - first);
    cursor.position += length + 1;
    return {{{first, length}, 0}, cursor};
  }
  cursor.position += inRecord;
  const std::size_t missing = width - inRecord;
  if (missing > 0) cursor.pendingSkip = saturatingAdd(cursor.pendingSkip, missing);
  return {{{first, inRecord}, missing}, cursor};
}

}  // namespace recordio
