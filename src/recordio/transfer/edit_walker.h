// SPDX-License-Identifier: MIT
// The walk over an edit list for one transfer, shared by reading and
// writing. nextStop() pairs data edits with values and returns, one at a
// time, the stops a transfer acts on; group, repeat-count, scale-factor and
// reversion handling live here and nowhere else. The walker is a small state
// machine over a fixed group stack: nothing recursive, nothing allocated.
//
// A transfer makes a walker per call and asks it for a stop per field, so
// every member function is inline, and the group stack lives apart in a
// GroupStack the transfer owns. Everything is constexpr as well: a constant
// edit list is walked with this same walker while the program is built
// (constant_edit_list.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recordio/transfer/edit_list.h"

namespace recordio {

struct WalkStop {
  enum class Kind : std::uint8_t {
    Data,        // edit (FixedPoint or Characters), value, scale
    Literal,     // edit: its text
    NextRecord,  // one record break
    SkipRight,   // edit: its width is the columns to move
    Revert,      // list end with values left: a record break, then the reversion point
    End,         // the transfer is over
    NoDataEdit,  // list end with values left and no data edit since the last group open: NoDataEditForItem
  };
  const EditItem* edit = nullptr;  // Data: the data edit; SkipRight, Literal: their item
  float* value = nullptr;          // Data: the value's location
  std::int8_t scale = 0;           // Data: the scale factor in force
  Kind kind = Kind::End;
};

// The open groups of a walk, innermost last. An entry is written whole when
// its group opens, before any read, so the stack needs no initial value.
struct GroupStack {
  struct OpenGroup {
    const EditItem* firstInner;  // the group's first inner item
    std::int32_t passesLeft;     // passes still to make, this one included
    bool stopless;               // holds only control edits: one pass does
  };
  std::array<OpenGroup, MAX_GROUP_DEPTH> open;
};

// The values of a transfer, its items' values in item order: the current
// item and, inside it, the next value's location, the step to the one
// after and the values left (0 only once the items are exhausted; a Run
// without elements is never current).
class ValueCursor {
 public:
  constexpr explicit ValueCursor(IoItemList items) noexcept
      : item_(items.data()), itemsEnd_(items.data() + items.size()) {
    loadItem();
  }
  constexpr bool exhausted() const noexcept { return valuesLeft_ == 0; }
  // The next value's location; only while values are left.
  [[gnu::always_inline]] constexpr float* take() noexcept {
    float* value = value_;
    if (--valuesLeft_ == 0) {
      ++item_;
      loadItem();
    } else {
      value_ += stride_;
    }
    return value;
  }

 private:
  // Makes item_ current, stepping over Runs without elements.
  constexpr void loadItem() noexcept {
    for (; item_ != itemsEnd_; ++item_) {
      if (item_->kind == IoItem::Kind::Scalar) {
        value_ = item_->location;
        valuesLeft_ = 1;
        return;
      }
      if (item_->count >= 1) {
        value_ = item_->location;
        stride_ = item_->stride;
        valuesLeft_ = item_->count;
        return;
      }
    }
    valuesLeft_ = 0;
  }

  const IoItem* item_;
  const IoItem* itemsEnd_;
  float* value_ = nullptr;
  std::ptrdiff_t stride_ = 0;
  std::int32_t valuesLeft_ = 0;
};

// Whether the group whose first inner item is first holds nothing but
// group and scale-factor edits, up to its GroupClose (end bounds the scan).
constexpr bool isStoplessGroup(const EditItem* first, const EditItem* end) noexcept {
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

// An EditList is well formed, so groups balance, nest at most
// MAX_GROUP_DEPTH deep and every count is at least 1: the walk relies on
// it. After End or NoDataEdit the walker keeps returning that stop.
//
// Most stops of a transfer are a data edit applied to the next value or a
// SkipRight, which nextStop() returns at once; groups, the scale factor,
// literals, record breaks and the list end are walk().
class EditWalker {
 public:
  constexpr EditWalker(EditList list, IoItemList items, GroupStack& groups) noexcept
      : at_(list.begin()), end_(list.end()), reversionPoint_(list.begin()), groups_(groups), values_(items) {}
  constexpr WalkStop nextStop() noexcept;

 private:
  static constexpr WalkStop stopOf(WalkStop::Kind kind) noexcept {
    WalkStop stop;
    stop.kind = kind;
    return stop;
  }
  constexpr WalkStop applyDataEdit() noexcept;
  constexpr WalkStop finish(WalkStop::Kind kind) noexcept;
  constexpr WalkStop walk() noexcept;

  const EditItem* at_;  // the next edit; end_ is the list end (and where the walk stays once over)
  const EditItem* end_;
  const EditItem* reversionPoint_;  // the list start (or a GroupOpen standing there)
  GroupStack& groups_;
  int depth_ = 0;
  bool dataEditMet_ = false;
  bool over_ = false;
  WalkStop::Kind overKind_ = WalkStop::Kind::End;
  std::int8_t scale_ = 0;
  std::int32_t applicationsLeft_ = 0;  // of the data edit at at_; 0: none begun
  std::int32_t breaksLeft_ = 0;        // NextRecord at at_: returns still to make, 0 if not begun
  ValueCursor values_;
};

// The walk itself. Each nextStop() carries on from the previous stop:
// control edits (group open and close, scale factor) only change the state,
// every other edit ends the call with a stop. The subtle points:
//  - the reversion point is the last GroupOpen met at the outermost level, or
//    the list start when the walk has met none;
//  - the data-edit mark is cleared by the list start and by a GroupOpen of any
//    level, so a list end reached with values left but without a data edit
//    since then would revert forever: that is NoDataEditForItem, not a reversion;
//  - a data edit applies only while values are left: the transfer ends at the
//    first application that finds none, even in the middle of its repeat count;
//  - the scale factor survives reversions and record breaks.
// Every reversion consumes at least one value (the mark needs a data edit),
// so a transfer always ends. A group holding nothing but group and scale-
// factor edits returns no stop, and a second pass over it would change
// nothing the first did not: it is walked once, so nested repeat counts over
// control edits alone cannot spin.
constexpr WalkStop EditWalker::finish(WalkStop::Kind kind) noexcept {
  over_ = true;
  overKind_ = kind;
  at_ = end_;
  applicationsLeft_ = 0;
  return stopOf(kind);
}

// Called with no data edit begun (nextStop applies one inline).
constexpr WalkStop EditWalker::walk() noexcept {
  if (over_) return stopOf(overKind_);

  for (;;) {
    if (at_ == end_) {
      if (values_.exhausted()) return finish(WalkStop::Kind::End);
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
        if (depth_ == 0) reversionPoint_ = at_;
        groups_.open[static_cast<std::size_t>(depth_++)] = {at_ + 1, edit.repeat,
                                                            edit.repeat > 1 && isStoplessGroup(at_ + 1, end_)};
        dataEditMet_ = false;
        ++at_;
        break;
      }
      case EditKind::GroupClose: {
        GroupStack::OpenGroup& group = groups_.open[static_cast<std::size_t>(depth_ - 1)];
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
        return {&edit, nullptr, 0,
                edit.kind == EditKind::Literal ? WalkStop::Kind::Literal : WalkStop::Kind::SkipRight};
      case EditKind::NextRecord:
        if (breaksLeft_ == 0) breaksLeft_ = edit.repeat;
        if (--breaksLeft_ == 0) ++at_;
        return stopOf(WalkStop::Kind::NextRecord);
      case EditKind::FixedPoint:
      case EditKind::Characters:
        applicationsLeft_ = edit.repeat;
        return applyDataEdit();
    }
  }
}

constexpr WalkStop EditWalker::applyDataEdit() noexcept {
  if (values_.exhausted()) return finish(WalkStop::Kind::End);
  dataEditMet_ = true;
  const EditItem* edit = at_;
  if (--applicationsLeft_ == 0) ++at_;
  return {edit, values_.take(), scale_, WalkStop::Kind::Data};
}

// Once the walk is over at_ stands at the list end, so the end stays the end.
constexpr WalkStop EditWalker::nextStop() noexcept {
  if (applicationsLeft_ == 0) {
    if (at_ == end_) return walk();
    const EditItem& edit = *at_;
    if (edit.kind == EditKind::SkipRight) {
      ++at_;
      return {&edit, nullptr, 0, WalkStop::Kind::SkipRight};
    }
    if (edit.kind != EditKind::FixedPoint && edit.kind != EditKind::Characters) return walk();
    if (edit.repeat <= 1) {
      // Most edits apply once: no count to keep.
      if (values_.exhausted()) return finish(WalkStop::Kind::End);
      dataEditMet_ = true;
      ++at_;
      return {&edit, values_.take(), scale_, WalkStop::Kind::Data};
    }
    applicationsLeft_ = edit.repeat;
  }
  return applyDataEdit();
}

}  // namespace recordio
