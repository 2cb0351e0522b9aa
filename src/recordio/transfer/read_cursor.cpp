// SPDX-License-Identifier: MIT
// The field cut that reaches the end of the record, or is long enough for a
// byte search to pay.
#include "recordio/transfer/read_cursor.h"

#include <cstring>

namespace recordio {

CutField takeLongOrShortenedField(ReadCursor cursor, std::size_t width) noexcept {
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
  return {{{first, inRecord}, width - inRecord}, cursor};
}

}  // namespace recordio
