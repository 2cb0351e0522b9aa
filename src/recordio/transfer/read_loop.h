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
#include "recordio/transfer/planned_walk.h"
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

// One read transfer in progress: the unit, the watch, the cursor in the
// current record, the records made current so far and, once it is over,
// how it ended.
template <class Watch>
struct ReadTransfer {
  ReadTransfer(UnitFile& of, Watch& by, std::string_view first) noexcept : unit(of), watch(by) {
    cursor.startRecord(first);
  }

  UnitFile& unit;
  Watch& watch;
  ReadCursor cursor;
  std::uint32_t records = 1;
  ReadLoopEnd end;
};

// A numeric field that is not plain digits inside the record: cut, completed
// and decoded by the general rules. Kept out of the loop, which a planned
// transfer unrolls. False once the transfer is over.
template <class Watch>
[[gnu::noinline]] bool readCutField(ReadTransfer<Watch>& transfer, const WalkStop& stop) noexcept {
  ReadCursor& cursor = transfer.cursor;
  const std::size_t before = cursor.position;
  const NumericField cut = takeNumericField(cursor, stop.edit->width);
  const CutDecode decoded = decodeCutField(cut, *stop.edit, stop.scale);
  if (decoded.error) {
    transfer.end = {decoded.error, transfer.records};
    return false;
  }
  if (decoded.decoded.status == DecodeStatus::Ok) *stop.value = decoded.decoded.value;
  const bool comma = cursor.position - before > cut.text.size();
  if (!transfer.watch.field(FieldRead{transfer.records - 1, before + 1, stop.edit->width, stop.edit->decimals,
                                      stop.scale, cut.text, cut.padding, comma, decoded.decoded})) {
    transfer.end = {RunErrorNumber::InputConversionError, transfer.records};
    return false;
  }
  return true;
}

// What a read transfer does at one stop of its walk; false once the
// transfer is over. Both ways a transfer walks its list, the EditWalker's
// loop and a constant list's plan (planned_walk.h), act through it.
template <class Watch>
[[gnu::always_inline]] inline bool actOnReadStop(ReadTransfer<Watch>& transfer, const WalkStop& stop) noexcept {
  ReadCursor& cursor = transfer.cursor;
  switch (stop.kind) {
    case WalkStop::Kind::Data: {
      if (stop.edit->kind != EditKind::FixedPoint) {
        // The program's own lists pair no character field with a value,
        // as their uses are checked when it is built; in any other list
        // the field's columns are passed over and the value is left as
        // it was.
        skipRight(cursor, stop.edit->width);
        return true;
      }
      // The tables' fields, plain digits inside the record, are decoded
      // here in line from the record itself: a plain field holds no
      // comma, so it is exactly the field takeNumericField would cut.
      const auto width = static_cast<std::size_t>(stop.edit->width);
      DecodeResult plain;
      if (width - 1 < cursor.record.size() - cursor.position &&
          decodePlainField({cursor.record.data() + cursor.position, width}, stop.edit->decimals, stop.scale, plain)) {
        const std::string_view text(cursor.record.data() + cursor.position, width);
        const std::size_t column = cursor.position + 1;
        cursor.position += width;
        *stop.value = plain.value;
        transfer.watch.field(FieldRead{transfer.records - 1, column, stop.edit->width, stop.edit->decimals, stop.scale,
                                       text, 0, false, plain});
        return true;
      }
      return readCutField(transfer, stop);
    }
    case WalkStop::Kind::NextRecord:
    case WalkStop::Kind::Revert: {
      const RecordFetch fetch = fetchRecord(transfer.unit);
      if (fetch.error) {
        transfer.end = {fetch.error, transfer.records};
        return false;
      }
      transfer.watch.record(transfer.records, fetch.record);
      ++transfer.records;
      cursor.startRecord(fetch.record);
      return true;
    }
    case WalkStop::Kind::SkipRight:
      skipRight(cursor, stop.edit->width);
      return true;
    case WalkStop::Kind::Literal:
      return true;
    case WalkStop::Kind::NoDataEdit:
      transfer.end = {RunErrorNumber::NoDataEditForItem, transfer.records};
      return false;
    case WalkStop::Kind::End:
      transfer.end = {std::nullopt, transfer.records};
      return false;
  }
  return false;
}

template <class Watch>
ReadLoopEnd readLoop(UnitFile& unit, EditList list, IoItemList items, Watch& watch) noexcept {
  const RecordFetch fetch = fetchRecord(unit);
  if (fetch.error) return {fetch.error, 0};
  watch.record(0, fetch.record);
  GroupStack groups;
  EditWalker walker(list, items, groups);
  ReadTransfer<Watch> transfer(unit, watch, fetch.record);
  while (actOnReadStop(transfer, walker.nextStop())) {
  }
  return transfer.end;
}

// The same loop, following the list's plan when the items hold the use's
// number of values. Never in line: a failed transfer is reported by its
// caller once this has returned, so that a program that compiles its
// plans apart from their callers keeps the traceback from reading the
// debugging information of the unrolled stops.
template <const auto& LIST, class Watch>
[[gnu::noinline]] ReadLoopEnd readLoop(UnitFile& unit, PlannedList<LIST> list, IoItemList items,
                                       Watch& watch) noexcept {
  if (valueCount(items) != WalkPlan<LIST>::VALUES) return readLoop(unit, EditList(list), items, watch);
  const RecordFetch fetch = fetchRecord(unit);
  if (fetch.error) return {fetch.error, 0};
  watch.record(0, fetch.record);
  ReadTransfer<Watch> transfer(unit, watch, fetch.record);
  forEachPlannedStop<LIST, actOnReadStop<Watch>>(items, transfer);
  return transfer.end;
}

}  // namespace recordio
