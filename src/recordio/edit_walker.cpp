// The one step of the walk kept out of line: the scan a repeated group gets
// when it opens, which a transfer over this program's lists never needs.
#include "recordio/edit_walker.h"

namespace recordio {

bool isStoplessGroup(const EditItem* first, const EditItem* end) noexcept {
  int depth = 0;
  for (const EditItem* item = first; item != end; ++item) {
    switch (item->kind) {
      case EditKind::GroupOpen:
        ++depth;
        break;
      case EditKind::GroupClose:
        if (depth-- == 0) return true;
        break;
      case EditKind::ScaleFactor:
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace recordio
