// The read transfer: the shared walker says what comes next, this loop acts
// on it against the unit's records. Every transfer starts on a new record
// and leaves the rest of its last record unread, so it consumes one record
// plus one per record break and per reversion. Failures are numbers up to
// readFormatted, the only place here that reports them.
#include "recordio/transfer/record_input.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "recordio/conversion/decode_fixed.h"
#include "recordio/transfer/edit_walker.h"
#include "recordio/transfer/input_buffer.h"
#include "recordio/os_calls.h"
#include "recordio/transfer/read_cursor.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"

namespace recordio {
namespace {

// Room for a short field with its padding blanks on the stack.
constexpr std::size_t SMALL_FIELD = 128;

// Decodes a field and stores its value, or returns InputConversionError (or
// FileBufferOutOfMemory when a very long short field cannot be copied).
std::optional<RunErrorNumber> storeNumericField(const NumericField& field, const EditItem& edit, std::int8_t scale,
                                                float* value) noexcept {
  DecodeResult result;
  if (field.padding == 0) {
    result = decodeFixedPoint(field.text, edit.decimals, scale);
  } else {
    // A field that ran past the record's end is completed with blanks. They
    // are not neutral: "12E" ends in an exponent letter that starts no
    // exponent (0.012 under scale 3) while "12E  " has exponent 0 (12.0).
    // Any number of blanks reads like one, so a field too long for the stack
    // copy gets a single blank instead of w - length of them.
    const std::size_t length = field.text.size();
    const std::size_t blanks = length + field.padding <= SMALL_FIELD ? field.padding : 1;
    const std::size_t size = length + blanks;
    char small[SMALL_FIELD];
    char* copy = small;
    if (size > SMALL_FIELD) {
      copy = static_cast<char*>(osCalls.realloc(nullptr, size));
      if (copy == nullptr) return RunErrorNumber::FileBufferOutOfMemory;
    }
    if (length != 0) std::memcpy(copy, field.text.data(), length);
    std::memset(copy + length, ' ', blanks);
    result = decodeFixedPoint({copy, size}, edit.decimals, scale);
    if (copy != small) std::free(copy);
  }
  if (result.status != DecodeStatus::Ok) return RunErrorNumber::InputConversionError;
  *value = result.value;
  return std::nullopt;
}

// One read transfer after its first record: the walker's stops, acted on
// one by one, with a fresh walk and cursor.
std::optional<RunErrorNumber> transfer(UnitFile& unit, EditList list, IoItemList items,
                                       std::string_view first) noexcept {
  GroupStack groups;
  EditWalker walker(list, items, groups);
  ReadCursor cursor;
  cursor.startRecord(first);
  RecordFetch fetch;
  for (;;) {
    const WalkStop stop = walker.nextStop();
    switch (stop.kind) {
      case WalkStop::Kind::Data: {
        if (stop.edit->kind == EditKind::FixedPoint) {
          // The tables' fields, plain digits inside the record, are decoded
          // here in line from the record itself: a plain field holds no
          // comma, so it is exactly the field takeNumericField would cut.
          const auto width = static_cast<std::size_t>(stop.edit->width);
          DecodeResult plain;
          if (width - 1 < cursor.record.size() - cursor.position &&
              decodePlainField({cursor.record.data() + cursor.position, width}, stop.edit->decimals, stop.scale,
                               plain)) {
            cursor.position += width;
            *stop.value = plain.value;
          } else if (const std::optional<RunErrorNumber> error = storeNumericField(
                         takeNumericField(cursor, stop.edit->width), *stop.edit, stop.scale, stop.value)) {
            return error;
          }
        } else {
          // The program's own lists pair no character field with a value,
          // as their uses are checked when it is built; in any other list
          // the field's columns are passed over and the value is left as
          // it was.
          skipRight(cursor, stop.edit->width);
        }
        break;
      }
      case WalkStop::Kind::NextRecord:
      case WalkStop::Kind::Revert:
        fetch = fetchRecord(unit);
        if (fetch.error) return fetch.error;
        cursor.startRecord(fetch.record);
        break;
      case WalkStop::Kind::SkipRight:
        skipRight(cursor, stop.edit->width);
        break;
      case WalkStop::Kind::Literal:
        break;
      case WalkStop::Kind::NoDataEdit:
        return RunErrorNumber::NoDataEditForItem;
      case WalkStop::Kind::End:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<RunErrorNumber> readTransfer(UnitFile& unit, EditList list, IoItemList items) noexcept {
  const RecordFetch fetch = fetchRecord(unit);
  if (fetch.error) return fetch.error;
  return transfer(unit, list, items, fetch.record);
}

void readFormatted(std::int32_t unitNumber, EditList list, IoItemList items) {
  UnitFile& unit = connectUnit(unitNumber, false);
  if (const std::optional<RunErrorNumber> error = readTransfer(unit, list, items)) {
    const std::int32_t osError = *error == RunErrorNumber::ErrorDuringRead ? unit.osError : 0;
    raiseSevereRunError({*error, unit.unit, unit.name(), osError});
  }
}

}  // namespace recordio
