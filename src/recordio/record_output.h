// Formatted write transfers: one call writes the records an edit list makes
// of its items, each record reaching the unit's file in one write the moment
// it is complete.
#pragma once

#include <cstdint>

#include "recordio/edit_list.h"
#include "recordio/unit_files.h"

namespace recordio {

void writeFormatted(std::int32_t unit, EditList list, IoItemList items);

}  // namespace recordio
