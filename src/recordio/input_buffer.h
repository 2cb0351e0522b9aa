// Cutting a unit's file into records: the unit's InputBuffer is filled from
// the file and searched for line feeds; records are handed out in place.
#pragma once

#include <string_view>

#include "recordio/unit_files.h"

namespace recordio {

// The next record of the unit, without its line feed and without one
// carriage return before it; a view into the unit's buffer, valid until the
// next fetch. Errors 24, 39 and 98 are reported and do not return.
std::string_view fetchRecord(UnitFile& unit);

}  // namespace recordio
