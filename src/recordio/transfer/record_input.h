// SPDX-License-Identifier: MIT
// Formatted read transfers: one call takes records from a unit and stores
// the numeric fields that the edit list selects into the items.
#pragma once

#include <cstdint>
#include <optional>

#include "recordio/transfer/edit_list.h"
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

}  // namespace recordio
