// The walk over an edit list for one transfer, shared by reading and
// writing. nextStop() pairs data edits with values and returns, one at a
// time, the stops a transfer acts on; group, repeat-count, scale-factor and
// reversion handling live here and nowhere else. The walker is a small state
// machine over a fixed group stack: nothing recursive, nothing allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// The list must be well formed (isWellFormed); every constant list of the
// program is checked when it is built. After End or NoDataEdit the walker
// keeps returning that stop.
//
// Most stops of a transfer are a data edit applied to the next value or a
// SkipRight, so those are inline, for the transfer loops to fold into their
// own switch; groups, the scale factor, literals, record breaks and the list
// end are walk().
class EditWalker {
 public:
  EditWalker(EditList list, IoItemList items) noexcept
      : at_(list.data()), end_(list.data() + list.size()), reversionPoint_(list.data()),
        item_(items.data()), itemsEnd_(items.data() + items.size()) {
    loadItem();
  }
  WalkStop nextStop() noexcept;

 private:
  // Written whole when a group opens, before any read: left uninitialised,
  // since every transfer makes a walker.
  struct OpenGroup {
    const EditItem* firstInner;  // the group's first inner item
    std::int32_t passesLeft;     // passes still to make, this one included
    bool stopless;               // no edit inside returns a stop (known once a pass has ended)
  };

  void loadItem() noexcept;
  float* takeValue() noexcept;
  WalkStop applyDataEdit() noexcept;
  WalkStop finish(WalkStop::Kind kind) noexcept;
  WalkStop walk() noexcept;

  const EditItem* at_;   // the next edit; end_ is the list end (and where the walk stays once over)
  const EditItem* end_;
  const EditItem* reversionPoint_;  // the list start (or a GroupOpen standing there)
  std::array<OpenGroup, MAX_GROUP_DEPTH> groups_;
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
