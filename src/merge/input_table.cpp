#include "merge/input_table.h"

#include "merge/grid.h"
#include "recordio/transfer/record_input.h"

namespace merge {

void readInputTable(int v) {
  const int unit = inputUnit(v);
  for (int line = 1; line <= HEADER_LINES; ++line) recordio::readFormatted(unit, SKIP_EDITS, {});
  for (int p = 1; p <= NP; ++p) {
    const recordio::IoItem row[] = {recordio::IoItem::run(&AKAP(1, p, v), NT, 1)};
    recordio::readFormatted(unit, ROW_EDITS, row);
  }
}

}  // namespace merge
