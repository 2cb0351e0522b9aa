// Writing the merged table to unit 2: the title and column-header lines,
// then one 80-character record per grid point, log T outer, log P inner.
#pragma once

#include <array>

#include "recordio/edit_list.h"

namespace merge {

using recordio::EditItem;

inline constexpr std::array<EditItem, 3> TITLE_EDITS{
    recordio::literal(" ROSSELAND MASS ABSORPTION COEFFICIENTS"),
    recordio::nextRecord(1),
    recordio::literal(" logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1"),
};

// Eleven data edits for eleven values: the walk never reverts.
inline constexpr std::array<EditItem, 5> RECORD_EDITS{
    recordio::fixedPoint(1, 5, 2),
    recordio::fixedPoint(1, 5, 2),
    recordio::fixedPoint(5, 7, 3),
    recordio::fixedPoint(3, 9, 5),
    recordio::fixedPoint(1, 8, 3),
};

static_assert(recordio::isWellFormed(TITLE_EDITS));
static_assert(recordio::isWellFormed(RECORD_EDITS));
static_assert(TITLE_EDITS[0].text.size() == 39 && TITLE_EDITS[2].text.size() == 80);

void writeMergedTable();

}  // namespace merge
