// The merged table is 2395 write transfers on unit 2: the two header lines
// in one, then one per grid point. The axis values are copied into locals
// because an item names a value's location and the axes are constants; the
// five velocities of a point go as one strided run, since they lie a whole
// velocity table apart in the store.
#include "merge/merged_table.h"

#include "merge/grid.h"
#include "recordio/transfer/record_output.h"

namespace merge {

void writeMergedTable() {
  constexpr int unit = 2;
  recordio::writeFormatted(unit, TITLE_EDITS, {});
  float logT = 0.0f;
  float logP = 0.0f;
  float one = 1.0f;
  // One list serves every record; only the locations of a point's own
  // values move from one to the next.
  recordio::IoItem items[] = {
      recordio::IoItem::scalar(&logT),
      recordio::IoItem::scalar(&logP),
      recordio::IoItem::run(nullptr, NV, POINT_STRIDE),
      recordio::IoItem::scalar(nullptr),
      recordio::IoItem::scalar(nullptr),
      recordio::IoItem::scalar(nullptr),
      recordio::IoItem::scalar(&one),
  };
  for (int t = 1; t <= NT; ++t) {
    logT = TABT(t);
    for (int p = 1; p <= NP; ++p) {
      logP = TABP(p);
      items[2].location = &AKAP(t, p, 1);
      items[3].location = &XNE(p);
      items[4].location = &XNATOM(p);
      items[5].location = &RHO(p);
      recordio::writeFormatted(unit, RECORD_EDITS, items);
    }
  }
}

}  // namespace merge
