// Formatted read transfers: one call takes records from a unit and stores
// the numeric fields that the edit list selects into the items.
#pragma once

#include <cstdint>

#include "recordio/edit_list.h"

namespace recordio {

void readFormatted(std::int32_t unit, EditList list, IoItemList items);

}  // namespace recordio
