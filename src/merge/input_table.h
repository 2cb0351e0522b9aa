// SPDX-License-Identifier: MIT
// Reading one velocity table (unit 10 + v) into AKAP(1..NT, 1..NP, v): the
// header lines skipped, then for each log P row a block head skipped and
// data lines of 5-column fields in thousandths after the label columns.
#pragma once

#include "merge/grid.h"
#include "recordio/transfer/constant_edit_list.h"
#include "recordio/transfer/planned_walk.h"

namespace merge {

inline constexpr int HEADER_LINES = 12;          // skipped whole before the first row block
inline constexpr int LABEL_COLUMNS = 6;          // ignored at the start of each data line
inline constexpr int INPUT_FIELD_WIDTH = 5;      // one value, followed by one ignored column
inline constexpr int FIELDS_PER_DATA_LINE = 10;  // the last data line of a row holds the rest
inline constexpr int INPUT_SCALE_FACTOR = 3;     // a field without exponent is in thousandths

// A row of NT values: its block head, then the data lines that hold them.
inline constexpr int DATA_LINES_PER_ROW = (NT + FIELDS_PER_DATA_LINE - 1) / FIELDS_PER_DATA_LINE;
inline constexpr int LINES_PER_ROW = 1 + DATA_LINES_PER_ROW;

// The unit of velocity table v (1..NV).
constexpr int inputUnit(int v) { return 10 + v; }

// Consumes one record and stores nothing (used with no items).
inline constexpr recordio::ConstantEditList SKIP_EDITS{{.values = 0, .records = 1, .width = 0},
                                                       {recordio::characters(20, 4)}};

// The group is the reversion point: every data line skips its label columns
// again under the scale factor, while the leading NextRecord (the block
// head) is met once per transfer. The use's width is the last column a
// field reaches, so the ignored column after a line's last field is not in it.
inline constexpr recordio::ConstantEditList ROW_EDITS{
    {.values = NT,
     .records = LINES_PER_ROW,
     .width = LABEL_COLUMNS + FIELDS_PER_DATA_LINE * (INPUT_FIELD_WIDTH + 1) - 1},
    // clang-format off
    {
        recordio::nextRecord(1), recordio::groupOpen(1),
        recordio::skipRight(LABEL_COLUMNS), recordio::scaleFactor(INPUT_SCALE_FACTOR),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::fixedPoint(1, INPUT_FIELD_WIDTH, 0), recordio::skipRight(1),
        recordio::groupClose(),
    }};
// clang-format on

// One table's part of the store: 42 rows of 57 values, as AKAP holds them.
using TableRows = float[NP][NT];

// Where a transfer of a table stands: one of its header lines (1..12, with
// block 0) or the row block of log P index block (1..42, header line 0).
struct TablePlace {
  int headerLine = 0;
  int block = 0;
};

// The table's 54 transfers, the one description of how a table is read:
// transfer(list, items, place) for each in order, twelve that each skip a
// header line, then one per row block filling rows[p - 1], until one
// returns false. The list is named for its plan (recordio::PlannedList),
// which a transfer that takes an EditList takes as the list itself.
template <class Transfer>
void forEachTableTransfer(TableRows& rows, Transfer&& transfer) {
  for (int line = 1; line <= HEADER_LINES; ++line) {
    if (!transfer(recordio::PlannedList<SKIP_EDITS>{}, recordio::IoItemList{}, TablePlace{line, 0})) return;
  }
  for (int p = 1; p <= NP; ++p) {
    const recordio::IoItem row[] = {recordio::IoItem::run(rows[p - 1], NT, 1)};
    if (!transfer(recordio::PlannedList<ROW_EDITS>{}, recordio::IoItemList(row), TablePlace{0, p})) return;
  }
}

// Reads velocity table v (1..NV) from inputUnit(v) into AKAP(1..NT, 1..NP, v).
void readInputTable(int v);

}  // namespace merge
