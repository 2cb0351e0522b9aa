// SPDX-License-Identifier: MIT
// opacity_merge: reads the velocity tables (units 11 to 10 + NV) into the
// opacity store, writes the merged table (unit 2), and ends with status 0.
// Any failure ends the run inside the record I/O layer with its diagnostic.
#include "merge/input_table.h"
#include "merge/merged_table.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_start.h"

int main() {
  recordio::startRun();
  for (int v = 1; v <= merge::NV; ++v) merge::readInputTable(v);
  merge::writeMergedTable();
  recordio::endRun(0);
}
