// Writing the merged table to unit 2: the title and column-header lines,
// then one 80-character record per grid point, log T outer, log P inner.
#pragma once

#include "recordio/transfer/constant_edit_list.h"

namespace merge {

inline constexpr recordio::ConstantEditList TITLE_EDITS{
    {.values = 0, .records = 2, .width = 80},
    {
        recordio::literal(" ROSSELAND MASS ABSORPTION COEFFICIENTS"),
        recordio::nextRecord(1),
        recordio::literal(" logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1"),
    }};
static_assert(TITLE_EDITS[0].text.size() == 39);

// Eleven data edits for the eleven values of a grid point: log T, log P, the
// five coefficients, log Ne, log Na, log rho and the 1.000. The walk never
// reverts.
inline constexpr recordio::ConstantEditList RECORD_EDITS{
    {.values = 11, .records = 1, .width = 80},
    {
        recordio::fixedPoint(1, 5, 2),
        recordio::fixedPoint(1, 5, 2),
        recordio::fixedPoint(5, 7, 3),
        recordio::fixedPoint(3, 9, 5),
        recordio::fixedPoint(1, 8, 3),
    },
};

void writeMergedTable();

}  // namespace merge
