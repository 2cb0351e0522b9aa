// Reading one velocity table (unit 10 + v) into AKAP(1..57, 1..42, v): twelve
// header lines skipped, then for each log P row a block head skipped and six
// data lines of 5-column fields in thousandths.
#pragma once

#include <array>

#include "recordio/edit_list.h"

namespace merge {

using recordio::EditItem;

// Consumes one record and stores nothing (used with no items).
inline constexpr std::array<EditItem, 1> SKIP_EDITS{recordio::characters(20, 4)};

// The group is the reversion point: every data line skips its 6 label columns
// again under scale factor 3, while the leading NextRecord (the block head)
// is met once per transfer.
inline constexpr std::array<EditItem, 25> ROW_EDITS{
    recordio::nextRecord(1),     recordio::groupOpen(1),      recordio::skipRight(6),
    recordio::scaleFactor(3),    recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
    recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),    recordio::fixedPoint(1, 5, 0),
    recordio::skipRight(1),      recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
    recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),    recordio::fixedPoint(1, 5, 0),
    recordio::skipRight(1),      recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
    recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),    recordio::fixedPoint(1, 5, 0),
    recordio::skipRight(1),      recordio::fixedPoint(1, 5, 0), recordio::skipRight(1),
    recordio::groupClose(),
};

static_assert(recordio::isWellFormed(SKIP_EDITS));
static_assert(recordio::isWellFormed(ROW_EDITS));

// v = 1..5 reads unit 10 + v.
void readInputTable(int v);

}  // namespace merge
