// The walk over an edit list for one transfer, shared by reading and
// writing. nextStop() pairs data edits with values and returns, one at a
// time, the stops a transfer acts on; group, repeat-count, scale-factor and
// reversion handling live here and nowhere else. The walker is a small state
// machine over a fixed group stack: nothing recursive, nothing allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recordio/edit_list.h"

namespace recordio {

struct WalkStop {
  enum class Kind : std::uint8_t {
    Data,        // edit (FixedPoint or Characters), value, scale
    Literal,     // text
    NextRecord,  // one record break
    SkipRight,   // columns
    Revert,      // list end with values left: a record break, then the reversion point
    End,         // the transfer is over
    NoDataEdit,  // list end with values left and no data edit since the last group open: error 105
  };
  // Largest first: a stop is returned by value at every step of a transfer.
  const EditItem* edit = nullptr;  // Data: the data edit; SkipRight, Literal: their item
  float* value = nullptr;          // Data: the value's location
  std::string_view text;           // Literal
  std::int32_t columns = 0;        // SkipRight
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
  EditWalker(EditList list, IoItemList items) noexcept : list_(list), items_(items) { skipEmptyRuns(); }
  WalkStop nextStop() noexcept;

 private:
  // Written whole when a group opens, before any read: left uninitialised,
  // since every transfer makes a walker.
  struct OpenGroup {
    std::size_t firstInner;     // position of the group's first inner item
    std::int32_t passesLeft;    // passes still to make, this one included
    std::uint64_t stopsAtPass;  // stops_ when the current pass began
  };

  bool valueLeft() const noexcept { return item_ < items_.size(); }
  void skipEmptyRuns() noexcept;
  float* takeValue() noexcept;
  WalkStop applyDataEdit() noexcept;
  WalkStop finish(WalkStop::Kind kind) noexcept;
  WalkStop walk() noexcept;

  EditList list_;
  IoItemList items_;
  std::size_t position_ = 0;  // list_.size() is the list end
  std::array<OpenGroup, MAX_GROUP_DEPTH> groups_;
  int depth_ = 0;
  std::size_t reversionPoint_ = 0;  // 0: the list start (or a GroupOpen standing there)
  bool dataEditMet_ = false;
  std::int8_t scale_ = 0;
  const EditItem* dataEdit_ = nullptr;
  std::int32_t applicationsLeft_ = 0;
  std::int32_t breaksLeft_ = 0;  // NextRecord at position_: returns still to make, 0 if not begun
  std::size_t item_ = 0;         // value cursor: the item (never a Run without elements) ...
  std::int32_t element_ = 0;     // ... and the element inside it
  std::uint64_t stops_ = 0;      // stops returned so far
  bool over_ = false;
  WalkStop::Kind overKind_ = WalkStop::Kind::End;
};

// A Run with no elements supplies nothing: the cursor steps over it at once.
inline void EditWalker::skipEmptyRuns() noexcept {
  while (item_ < items_.size() && items_[item_].kind == IoItem::Kind::Run && items_[item_].count < 1) ++item_;
}

inline float* EditWalker::takeValue() noexcept {
  const IoItem& item = items_[item_];
  if (item.kind == IoItem::Kind::Scalar) {
    ++item_;
    skipEmptyRuns();
    return item.location;
  }
  float* value = item.location + static_cast<std::ptrdiff_t>(element_) * item.stride;
  if (++element_ >= item.count) {
    ++item_;
    element_ = 0;
    skipEmptyRuns();
  }
  return value;
}

inline WalkStop EditWalker::applyDataEdit() noexcept {
  if (!valueLeft()) return finish(WalkStop::Kind::End);
  dataEditMet_ = true;
  WalkStop stop;
  stop.kind = WalkStop::Kind::Data;
  stop.edit = dataEdit_;
  if (--applicationsLeft_ == 0) {
    dataEdit_ = nullptr;
    ++position_;
  }
  ++stops_;
  stop.value = takeValue();
  stop.scale = scale_;
  return stop;
}


// After the end dataEdit_ is null and over_ set, so the end stays the end.
inline WalkStop EditWalker::nextStop() noexcept {
  if (dataEdit_ == nullptr) {
    if (over_ || position_ >= list_.size()) return walk();
    const EditItem& edit = list_[position_];
    if (edit.kind == EditKind::SkipRight) {
      ++position_;
      ++stops_;
      WalkStop stop;
      stop.kind = WalkStop::Kind::SkipRight;
      stop.edit = &edit;
      stop.columns = edit.width;
      return stop;
    }
    if (edit.kind != EditKind::FixedPoint && edit.kind != EditKind::Characters) return walk();
    dataEdit_ = &edit;
    applicationsLeft_ = edit.repeat < 1 ? 1 : edit.repeat;
  }
  return applyDataEdit();
}

}  // namespace recordio
