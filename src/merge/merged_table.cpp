// The merged table is 2395 write transfers on unit 2: the two header lines
// in one, then one per grid point. The axis values are copied into locals
// because an item names a value's location and the axes are constants; the
// five velocities of a point go as one strided run, since they lie a whole
// velocity table apart in the store.
#include "merge/merged_table.h"

#include "merge/grid.h"
#include "recordio/record_output.h"

namespace merge {

void writeMergedTable() {
  constexpr int unit = 2;
  recordio::writeFormatted(unit, TITLE_EDITS, {});
  float one = 1.0f;
  for (int t = 1; t <= NT; ++t) {
    float logT = TABT(t);
    for (int p = 1; p <= NP; ++p) {
      float logP = TABP(p);
      const recordio::IoItem items[] = {
          recordio::IoItem::scalar(&logT),
          recordio::IoItem::scalar(&logP),
          recordio::IoItem::run(&AKAP(t, p, 1), NV, POINT_STRIDE),
          recordio::IoItem::scalar(&XNE(p)),
          recordio::IoItem::scalar(&XNATOM(p)),
          recordio::IoItem::scalar(&RHO(p)),
          recordio::IoItem::scalar(&one),
      };
      recordio::writeFormatted(unit, RECORD_EDITS, items);
    }
  }
}

}  // namespace merge
