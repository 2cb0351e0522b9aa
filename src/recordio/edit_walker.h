// The walk over an edit list for one transfer, shared by reading and
// writing. nextStop() pairs data edits with values and returns, one at a
// time, the stops a transfer acts on; group, repeat-count, scale-factor and
// reversion handling live here and nowhere else. The walker is a small state
// machine over a fixed group stack: nothing recursive, nothing allocated.
//
// A transfer makes a walker per call and asks it for a stop per field, so
// the walker is built to vanish into the transfer loop: every member
// function is inline, and the group stack, the one part indexed at run
// time, lives apart in a GroupStack the transfer owns. What is left is a
// handful of scalars the compiler keeps in registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "recordio/edit_list.h"

namespace recordio {

struct WalkStop {
  enum class Kind : std::uint8_t {
    Data,        // edit (FixedPoint or Characters), value, scale
    Literal,     // edit: its text
    NextRecord,  // one record break
    SkipRight,   // edit: its width is the columns to move
    Revert,      // list end with values left: a record break, then the reversion point
    End,         // the transfer is over
    NoDataEdit,  // list end with values left and no data edit since the last group open: error 105
  };
  const EditItem* edit = nullptr;  // Data: the data edit; SkipRight, Literal: their item
  float* value = nullptr;          // Data: the value's location
  std::int8_t scale = 0;           // Data: the scale factor in force
  Kind kind = Kind::End;
};

// The open groups of a walk, innermost last. Entries are written whole when
// a group opens, before any read: left uninitialised, since every transfer
// makes one.
struct GroupStack {
  struct OpenGroup {
    const EditItem* firstInner;  // the group's first inner item
    std::int32_t passesLeft;     // passes still to make, this one included
    bool stopless;               // holds only control edits: one pass does
  };
  std::array<OpenGroup, MAX_GROUP_DEPTH> open;
};

// Whether the group whose first inner item is first holds nothing but
// group and scale-factor edits, up to its GroupClose (end bounds the scan).
bool isStoplessGroup(const EditItem* first, const EditItem* end) noexcept;

// The list must be well formed (isWellFormed); every constant list of the
// program is checked when it is built. After End or NoDataEdit the walker
// keeps returning that stop.
//
// Most stops of a transfer are a data edit applied to the next value or a
// SkipRight, which nextStop() returns at once; groups, the scale factor,
// literals, record breaks and the list end are walk().
class EditWalker {
 public:
  EditWalker(EditList list, IoItemList items, GroupStack& groups) noexcept
      : at_(list.data()),
        end_(list.data() + list.size()),
        reversionPoint_(list.data()),
        groups_(groups),
        item_(items.data()),
        itemsEnd_(items.data() + items.size()) {
    loadItem();
  }
  WalkStop nextStop() noexcept;

 private:
  static WalkStop stopOf(WalkStop::Kind kind) noexcept {
    WalkStop stop;
    stop.kind = kind;
    return stop;
  }
  void loadItem() noexcept;
  float* takeValue() noexcept;
  WalkStop applyDataEdit() noexcept;
  WalkStop finish(WalkStop::Kind kind) noexcept;
  WalkStop walk() noexcept;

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
  // The value cursor: the current item and, inside it, the next value's
  // location, the step to the one after and the values left (0 only once
  // the items are exhausted; a Run without elements is never current).
  const IoItem* item_;
  const IoItem* itemsEnd_;
  float* value_ = nullptr;
  std::ptrdiff_t stride_ = 0;
  std::int32_t valuesLeft_ = 0;
};

// The walk itself. Each nextStop() carries on from the previous stop:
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
inline WalkStop EditWalker::finish(WalkStop::Kind kind) noexcept {
  over_ = true;
  overKind_ = kind;
  at_ = end_;
  applicationsLeft_ = 0;
  return stopOf(kind);
}

// Called with no data edit begun (nextStop applies one inline).
inline WalkStop EditWalker::walk() noexcept {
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
        groups_.open[static_cast<std::size_t>(depth_++)] = {at_ + 1, passes,
                                                            passes > 1 && isStoplessGroup(at_ + 1, end_)};
        dataEditMet_ = false;
        ++at_;
        break;
      }
      case EditKind::GroupClose: {
        if (depth_ == 0) std::abort();  // unbalanced constant list, a bug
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

// Makes item_ current, stepping over Runs without elements.
inline void EditWalker::loadItem() noexcept {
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

inline float* EditWalker::takeValue() noexcept {
  float* value = value_;
  if (--valuesLeft_ == 0) {
    ++item_;
    loadItem();
  } else {
    value_ += stride_;
  }
  return value;
}

inline WalkStop EditWalker::applyDataEdit() noexcept {
  if (valuesLeft_ == 0) return finish(WalkStop::Kind::End);
  dataEditMet_ = true;
  const EditItem* edit = at_;
  if (--applicationsLeft_ == 0) ++at_;
  return {edit, takeValue(), scale_, WalkStop::Kind::Data};
}

// Once the walk is over at_ stands at the list end, so the end stays the end.
inline WalkStop EditWalker::nextStop() noexcept {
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
      if (valuesLeft_ == 0) return finish(WalkStop::Kind::End);
      dataEditMet_ = true;
      ++at_;
      return {&edit, takeValue(), scale_, WalkStop::Kind::Data};
    }
    applicationsLeft_ = edit.repeat;
  }
  return applyDataEdit();
}

}  // namespace recordio
