// SPDX-License-Identifier: MIT
#include "merge/input_table.h"

#include "merge/grid.h"
#include "recordio/transfer/record_input.h"

namespace merge {

void readInputTable(int v) {
  const int unit = inputUnit(v);
  forEachTableTransfer(AKAP.values[v - 1], [unit](auto list, recordio::IoItemList items, TablePlace) {
    recordio::readFormatted(unit, list, items);
    return true;
  });
}

}  // namespace merge
