// The edit-list walk. Each nextStop() carries on from the previous stop:
// control edits (group open and close, scale factor) only change the state,
// every other edit ends the call with a stop. The subtle points:
//  - the reversion point is the last GroupOpen met at the outermost level, or
//    the list start when the walk has met none;
//  - the data-edit mark is cleared by the list start and by a GroupOpen of any
//    level, so a list end reached with values left but without a data edit
//    since then would revert forever: that is error 105, not a reversion;
//  - a data edit applies only while values are left: the transfer ends at the
//    first application that finds none, even in the middle of its repeat count;
//  - the scale factor survives reversions and record breaks.
// Every reversion consumes at least one value (the mark needs a data edit),
// so a transfer always ends. A group holding nothing but group and scale-
// factor edits returns no stop, and a second pass over it would change
// nothing the first did not: it is walked once, so nested repeat counts over
// control edits alone cannot spin.
#include "recordio/edit_walker.h"

#include <cstdlib>

namespace recordio {
namespace {

// Whether the group whose first inner item is first holds only control
// edits (up to its GroupClose, nested groups included).
bool isStopless(const EditItem* first, const EditItem* end) noexcept {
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

WalkStop stopOf(WalkStop::Kind kind) noexcept {
  WalkStop stop;
  stop.kind = kind;
  return stop;
}

}  // namespace

WalkStop EditWalker::finish(WalkStop::Kind kind) noexcept {
  over_ = true;
  overKind_ = kind;
  at_ = end_;
  applicationsLeft_ = 0;
  return stopOf(kind);
}

// Called with no data edit begun (nextStop applies one inline).
WalkStop EditWalker::walk() noexcept {
  if (over_) return stopOf(overKind_);

  for (;;) {
    if (at_ == end_) {
      if (valuesLeft_ == 0) return finish(WalkStop::Kind::End);
      if (!dataEditMet_) return finish(WalkStop::Kind::NoDataEdit);
      // Whatever stands at the reversion point, the walk meets it afresh: the
      // list start and a GroupOpen both clear the mark, and the group is
      // walked again with its full repeat count.
      at_ = reversionPoint_;
      depth_ = 0;
      dataEditMet_ = false;
      return stopOf(WalkStop::Kind::Revert);
    }

    const EditItem& edit = *at_;
    switch (edit.kind) {
      case EditKind::GroupOpen: {
        // A list deeper than the stack is a malformed constant list, a bug.
        if (depth_ == MAX_GROUP_DEPTH) std::abort();
        if (depth_ == 0) reversionPoint_ = at_;
        const std::int32_t passes = edit.repeat < 1 ? 1 : edit.repeat;
        groups_[static_cast<std::size_t>(depth_++)] = {at_ + 1, passes, passes > 1 && isStopless(at_ + 1, end_)};
        dataEditMet_ = false;
        ++at_;
        break;
      }
      case EditKind::GroupClose: {
        if (depth_ == 0) std::abort();  // unbalanced constant list, a bug
        OpenGroup& group = groups_[static_cast<std::size_t>(depth_ - 1)];
        if (group.passesLeft <= 1 || group.stopless) {
          --depth_;
          ++at_;
        } else {
          --group.passesLeft;
          at_ = group.firstInner;
        }
        break;
      }
      case EditKind::ScaleFactor:
        scale_ = edit.scale;
        ++at_;
        break;
      case EditKind::SkipRight:
      case EditKind::Literal:
        ++at_;
          return {&edit, nullptr, 0, edit.kind == EditKind::Literal ? WalkStop::Kind::Literal : WalkStop::Kind::SkipRight};
      case EditKind::NextRecord:
        if (breaksLeft_ == 0) breaksLeft_ = edit.repeat < 1 ? 1 : edit.repeat;
        if (--breaksLeft_ == 0) ++at_;
          return stopOf(WalkStop::Kind::NextRecord);
      case EditKind::FixedPoint:
      case EditKind::Characters:
        applicationsLeft_ = edit.repeat < 1 ? 1 : edit.repeat;
        return applyDataEdit();
    }
  }
}

}  // namespace recordio
