// SPDX-License-Identifier: MIT
// Formatted read transfers: one call takes records from a unit and stores
// the numeric fields that the edit list selects into the items.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/planned_walk.h"
#include "recordio/transfer/read_loop.h"
#include "recordio/transfer/unit_files.h"

namespace recordio {

// One read transfer on the unit (connected on first use). A failure is
// reported with the unit and its file name and does not return.
void readFormatted(std::int32_t unit, EditList list, IoItemList items);

// The transfer itself, on a unit that is already connected: returns nothing,
// or the number of the error that stopped it (that of a record fetch,
// InputConversionError or NoDataEditForItem) without reporting it. Values
// stored before the error stay stored.
std::optional<RunErrorNumber> readTransfer(UnitFile& unit, EditList list, IoItemList items) noexcept;

// The merge's use of a transfer: the first field that is no number ends it.
struct StopAtBadField {
  static void record(std::uint32_t /*index*/, std::string_view /*record*/) noexcept {}
  static bool field(const FieldRead& field) noexcept { return field.decoded.status == DecodeStatus::Ok; }
};

// Reports the error that stopped a read transfer on the unit and ends the
// run. Always in line: a frame of its own would cost the traceback one more
// look through the symbol table.
[[noreturn, gnu::always_inline]] inline void failReadTransfer(UnitFile& unit, RunErrorNumber number) {
  const std::int32_t osError = number == RunErrorNumber::ErrorDuringRead ? unit.osError : 0;
  raiseSevereRunError({number, unit.unit, unit.name(), osError});
}

// readFormatted, following the list's plan when the items hold the use's
// number of values.
template <const auto& LIST>
[[gnu::always_inline]] inline void readFormatted(std::int32_t unitNumber, PlannedList<LIST> list, IoItemList items) {
  UnitFile& unit = connectUnit(unitNumber, false);
  StopAtBadField watch;
  if (const std::optional<RunErrorNumber> error = readLoop(unit, list, items, watch).error) {
    failReadTransfer(unit, *error);
  }
}

}  // namespace recordio
