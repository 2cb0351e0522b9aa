// SPDX-License-Identifier: MIT
// Checks across the five tables of one merge, given in unit order (0, 1, 2,
// 4 and 8 km/s): mistakes that every single table survives and that leave
// a merged table which looks fine and is wrong. A table given twice; two
// tables given in each other's place, which shows as coefficients that fall
// with velocity where they should rise; a table naming another velocity
// than its unit's.
#pragma once

#include <array>

#include "check/findings.h"
#include "check/table_check.h"
#include "merge/grid.h"

namespace check {

struct CheckedTable {
  Findings* findings;
  const TableReading* reading;
};

// Warnings go to the findings of the table they are about.
void checkTableOrder(const CheckedTable (&tables)[merge::NV]);

}  // namespace check
