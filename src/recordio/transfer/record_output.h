// SPDX-License-Identifier: MIT
// Formatted write transfers: one call writes the records an edit list makes
// of its items, each record reaching the unit's file in one write the moment
// it is complete. Every failure ends the run through raiseSevereRunError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/output_record.h"
#include "recordio/transfer/planned_walk.h"
#include "recordio/transfer/unit_files.h"

namespace recordio {

// Records longer than this go to the file in pieces of this size.
inline constexpr std::size_t MAX_WRITE_PIECE = 131072;

// The storage of a unit's record grows by at least this many characters.
inline constexpr std::size_t RECORD_GROWTH_STEP = 512;

void writeFormatted(std::int32_t unit, EditList list, IoItemList items);

// The same transfer, following the list's plan when the items hold the
// use's number of values.
template <const auto& LIST>
void writeFormatted(std::int32_t unitNumber, PlannedList<LIST> list, IoItemList items) {
  if (valueCount(items) != WalkPlan<LIST>::VALUES) return writeFormatted(unitNumber, EditList(list), items);
  OutputRecord record(connectUnitForWriting(unitNumber));
  forEachPlannedStop<LIST, actOnWriteStop>(items, record);
}

}  // namespace recordio
