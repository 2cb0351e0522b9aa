// Reading one velocity table (unit 10 + v) into AKAP(1..57, 1..42, v): twelve
// header lines skipped, then for each log P row a block head skipped and six
// data lines of 5-column fields in thousandths.
#pragma once

#include "merge/grid.h"
#include "recordio/transfer/constant_edit_list.h"

namespace merge {

// Consumes one record and stores nothing (used with no items).
inline constexpr recordio::ConstantEditList SKIP_EDITS{{.values = 0, .records = 1, .width = 0},
                                                       {recordio::characters(20, 4)}};

// The group is the reversion point: every data line skips its 6 label columns
// again under scale factor 3, while the leading NextRecord (the block head)
// is met once per transfer. The 57 values of a row take the block head and
// six data lines, the tenth field ending in column 65.
inline constexpr recordio::ConstantEditList ROW_EDITS{
    {.values = NT, .records = 7, .width = 65},
    {
        recordio::nextRecord(1),       recordio::groupOpen(1), recordio::skipRight(6),        recordio::scaleFactor(3),
        recordio::fixedPoint(1, 5, 0), recordio::skipRight(1), recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, 5, 0), recordio::skipRight(1), recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, 5, 0), recordio::skipRight(1), recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, 5, 0), recordio::skipRight(1), recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, 5, 0), recordio::skipRight(1), recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
        recordio::groupClose(),
    }};

// v = 1..5 reads unit 10 + v.
void readInputTable(int v);

}  // namespace merge
