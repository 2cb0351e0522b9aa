// SPDX-License-Identifier: MIT
// The read transfer's loop, written once for every way a transfer meets its
// records and fields: readTransfer's, which stops at the first field that
// is no number, and that of a program examining a table (the checker, the
// tests), which is shown every record and field and goes on. The Watch type
// decides that at each field; the loop, the cut of the fields and their
// decoding are the same for all.
//
// A Watch has
//   void record(std::uint32_t index, std::string_view record)
//     for each record made current, index 0 being the transfer's first, and
//   bool field(const FieldRead& field)
//     for each numeric field read, whose value the loop has already stored
//     when it decoded; false ends the transfer with error 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recordio/conversion/decode_fixed.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/edit_walker.h"
#include "recordio/transfer/input_buffer.h"
#include "recordio/transfer/read_cursor.h"
#include "recordio/transfer/unit_files.h"

namespace recordio {

// One numeric field as the loop read it.
struct FieldRead {
  std::uint32_t record = 0;   // the transfer's record holding it, 0 for its first
  std::size_t column = 1;     // its first column, from 1, where the cursor stood
  std::int32_t width = 0;     // w of its edit
  std::uint8_t decimals = 0;  // d of its edit
  std::int8_t scale = 0;      // the scale factor it was read under
  std::string_view text;      // as cut: shorter than w where a comma or the record's end came first
  std::size_t padding = 0;    // blanks that completed it past the record's end
  bool comma = false;         // a comma ended it early and was consumed
  DecodeResult decoded;
};

// Where a transfer ended: nothing or the number of the error that stopped it, and
// how many records it made current (the one it needed at a 24 is the next).
struct ReadLoopEnd {
  std::optional<RunErrorNumber> error;
  std::uint32_t records = 0;
};

// Decodes a field as cut (completing it with its padding blanks), or
// reports error 98 when a very long short field cannot be copied.
struct CutDecode {
  DecodeResult decoded;
  std::optional<RunErrorNumber> error;
};
CutDecode decodeCutField(const NumericField& field, const EditItem& edit, std::int8_t scale) noexcept;

template <class Watch>
ReadLoopEnd readLoop(UnitFile& unit, EditList list, IoItemList items, Watch& watch) noexcept {
  RecordFetch fetch = fetchRecord(unit);
  if (fetch.error) return {fetch.error, 0};
  std::uint32_t records = 1;
  watch.record(0, fetch.record);
  GroupStack groups;
  EditWalker walker(list, items, groups);
  ReadCursor cursor;
  cursor.startRecord(fetch.record);
  for (;;) {
    const WalkStop stop = walker.nextStop();
    switch (stop.kind) {
      case WalkStop::Kind::Data: {
        if (stop.edit->kind == EditKind::FixedPoint) {
          const std::size_t column = cursor.position + 1;
          const auto field = [&](std::string_view text, std::size_t padding, bool comma, const DecodeResult& decoded) {
            return FieldRead{records - 1, column, stop.edit->width, stop.edit->decimals, stop.scale, text,
                             padding,     comma,  decoded};
          };
          // The tables' fields, plain digits inside the record, are decoded
          // here in line from the record itself: a plain field holds no
          // comma, so it is exactly the field takeNumericField would cut.
          const auto width = static_cast<std::size_t>(stop.edit->width);
          DecodeResult plain;
          if (width - 1 < cursor.record.size() - cursor.position &&
              decodePlainField({cursor.record.data() + cursor.position, width}, stop.edit->decimals, stop.scale,
                               plain)) {
            const std::string_view text(cursor.record.data() + cursor.position, width);
            cursor.position += width;
            *stop.value = plain.value;
            watch.field(field(text, 0, false, plain));
          } else {
            const std::size_t before = cursor.position;
            const NumericField cut = takeNumericField(cursor, stop.edit->width);
            const CutDecode decoded = decodeCutField(cut, *stop.edit, stop.scale);
            if (decoded.error) return {decoded.error, records};
            if (decoded.decoded.status == DecodeStatus::Ok) *stop.value = decoded.decoded.value;
            const bool comma = cursor.position - before > cut.text.size();
            if (!watch.field(field(cut.text, cut.padding, comma, decoded.decoded))) {
              return {RunErrorNumber::InputConversionError, records};
            }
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
        if (fetch.error) return {fetch.error, records};
        watch.record(records, fetch.record);
        ++records;
        cursor.startRecord(fetch.record);
        break;
      case WalkStop::Kind::SkipRight:
        skipRight(cursor, stop.edit->width);
        break;
      case WalkStop::Kind::Literal:
        break;
      case WalkStop::Kind::NoDataEdit:
        return {RunErrorNumber::NoDataEditForItem, records};
      case WalkStop::Kind::End:
        return {std::nullopt, records};
    }
  }
}

}  // namespace recordio
