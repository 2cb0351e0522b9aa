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
// so a transfer always ends. A pass over a group that returned no stop has
// changed nothing that a further pass could change, so its remaining passes
// are dropped: nested repeat counts over control edits alone cannot spin.
#include "recordio/edit_walker.h"

#include <cstdlib>

namespace recordio {
namespace {

WalkStop stopOf(WalkStop::Kind kind) noexcept {
  WalkStop stop;
  stop.kind = kind;
  return stop;
}

}  // namespace

WalkStop EditWalker::finish(WalkStop::Kind kind) noexcept {
  over_ = true;
  overKind_ = kind;
  dataEdit_ = nullptr;
  return stopOf(kind);
}

// Called with no data edit current (nextStop applies one inline).
WalkStop EditWalker::walk() noexcept {
  if (over_) return stopOf(overKind_);

  for (;;) {
    if (position_ >= list_.size()) {
      if (!valueLeft()) return finish(WalkStop::Kind::End);
      if (!dataEditMet_) return finish(WalkStop::Kind::NoDataEdit);
      // Whatever stands at the reversion point, the walk meets it afresh: the
      // list start and a GroupOpen both clear the mark, and the group is
      // walked again with its full repeat count.
      position_ = reversionPoint_;
      depth_ = 0;
      dataEditMet_ = false;
      ++stops_;
      return stopOf(WalkStop::Kind::Revert);
    }

    const EditItem& edit = list_[position_];
    switch (edit.kind) {
      case EditKind::GroupOpen: {
        // A list deeper than the stack is a malformed constant list, a bug.
        if (depth_ == MAX_GROUP_DEPTH) std::abort();
        if (depth_ == 0) reversionPoint_ = position_;
        groups_[static_cast<std::size_t>(depth_++)] = {position_ + 1, edit.repeat < 1 ? 1 : edit.repeat, stops_};
        dataEditMet_ = false;
        ++position_;
        break;
      }
      case EditKind::GroupClose: {
        if (depth_ == 0) std::abort();  // unbalanced constant list, a bug
        OpenGroup& group = groups_[static_cast<std::size_t>(depth_ - 1)];
        if (group.passesLeft <= 1 || group.stopsAtPass == stops_) {
          --depth_;
          ++position_;
        } else {
          --group.passesLeft;
          group.stopsAtPass = stops_;
          position_ = group.firstInner;
        }
        break;
      }
      case EditKind::ScaleFactor:
        scale_ = edit.scale;
        ++position_;
        break;
      case EditKind::SkipRight:
        ++position_;
        ++stops_;
        {
          WalkStop stop = stopOf(WalkStop::Kind::SkipRight);
          stop.edit = &edit;
          stop.columns = edit.width;
          return stop;
        }
      case EditKind::Literal:
        ++position_;
        ++stops_;
        {
          WalkStop stop = stopOf(WalkStop::Kind::Literal);
          stop.edit = &edit;
          stop.text = edit.text;
          return stop;
        }
      case EditKind::NextRecord:
        if (breaksLeft_ == 0) breaksLeft_ = edit.repeat < 1 ? 1 : edit.repeat;
        if (--breaksLeft_ == 0) ++position_;
        ++stops_;
        return stopOf(WalkStop::Kind::NextRecord);
      case EditKind::FixedPoint:
      case EditKind::Characters:
        dataEdit_ = &edit;
        applicationsLeft_ = edit.repeat < 1 ? 1 : edit.repeat;
        return applyDataEdit();
    }
  }
}

}  // namespace recordio
