// SPDX-License-Identifier: MIT
// Writing the merged table to unit 2: the title and column-header lines,
// then one record per grid point, log T outer, log P inner, laid out as
// MERGED_RECORD (merged_record.h) describes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge/merged_record.h"
#include "recordio/transfer/constant_edit_list.h"

namespace merge {

inline constexpr int MERGED_UNIT = 2;

inline constexpr recordio::ConstantEditList TITLE_EDITS{
    {.values = 0, .records = 2, .width = static_cast<std::int64_t>(COLUMN_HEADER.size())},
    {recordio::literal(MERGED_TITLE), recordio::nextRecord(1), recordio::literal(COLUMN_HEADER)}};

// One FixedPoint edit for each run of neighbouring columns of one shape.
constexpr std::size_t recordEditCount() {
  std::size_t edits = 0;
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    const bool sameShape = i > 0 && MERGED_RECORD[i].width == MERGED_RECORD[i - 1].width &&
                           MERGED_RECORD[i].decimals == MERGED_RECORD[i - 1].decimals;
    if (!sameShape) ++edits;
  }
  return edits;
}

struct RecordEditItems {
  recordio::EditItem items[recordEditCount()];
};

constexpr RecordEditItems recordEditItems() {
  RecordEditItems edits{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    const MergedColumn& column = MERGED_RECORD[i];
    if (n > 0 && edits.items[n - 1].width == column.width && edits.items[n - 1].decimals == column.decimals) {
      ++edits.items[n - 1].repeat;
    } else {
      edits.items[n++] = recordio::fixedPoint(1, column.width, column.decimals);
    }
  }
  return edits;
}

inline constexpr RecordEditItems RECORD_EDIT_ITEMS = recordEditItems();

// One data edit for each value of a grid point, so the walk never reverts
// and each transfer is one record.
inline constexpr recordio::ConstantEditList RECORD_EDITS{
    {.values = static_cast<std::int32_t>(MERGED_COLUMNS), .records = 1, .width = MERGED_RECORD_WIDTH},
    RECORD_EDIT_ITEMS.items};

void writeMergedTable();

}  // namespace merge
