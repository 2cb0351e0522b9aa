// SPDX-License-Identifier: MIT
#include "merge/input_table.h"

#include "merge/grid.h"
#include "recordio/transfer/record_input.h"

// Compiled in input_table_plans.cpp, apart from the reader.
extern template recordio::ReadLoopEnd recordio::readLoop<merge::SKIP_EDITS>(recordio::UnitFile&,
                                                                            recordio::PlannedList<merge::SKIP_EDITS>,
                                                                            recordio::IoItemList,
                                                                            recordio::StopAtBadField&) noexcept;
extern template recordio::ReadLoopEnd recordio::readLoop<merge::ROW_EDITS>(recordio::UnitFile&,
                                                                           recordio::PlannedList<merge::ROW_EDITS>,
                                                                           recordio::IoItemList,
                                                                           recordio::StopAtBadField&) noexcept;

namespace merge {
namespace {

// Each of the table's transfers by its list's plan. A named type rather
// than a generic lambda, whose mangled name the traceback cannot read.
struct ReadTransfer {
  int unit;

  template <const auto& LIST>
  [[gnu::always_inline]] bool operator()(recordio::PlannedList<LIST> list, recordio::IoItemList items,
                                         TablePlace /*place*/) const {
    recordio::readFormatted(unit, list, items);
    return true;
  }
};

}  // namespace

void readInputTable(int v) { forEachTableTransfer(AKAP.values[v - 1], ReadTransfer{inputUnit(v)}); }

}  // namespace merge
