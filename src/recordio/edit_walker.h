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
  Kind kind = Kind::End;
  const EditItem* edit = nullptr;  // Data: the data edit
  float* value = nullptr;          // Data: the value's location
  std::int8_t scale = 0;           // Data: the scale factor in force
  std::string_view text;           // Literal
  std::int32_t columns = 0;        // SkipRight
};

// The list must be well formed (isWellFormed); every constant list of the
// program is checked when it is built. After End or NoDataEdit the walker
// keeps returning that stop.
class EditWalker {
 public:
  EditWalker(EditList list, IoItemList items) noexcept;
  WalkStop nextStop() noexcept;

 private:
  struct OpenGroup {
    std::size_t firstInner = 0;     // position of the group's first inner item
    std::int32_t passesLeft = 0;    // passes still to make, this one included
    std::uint64_t stopsAtPass = 0;  // stops_ when the current pass began
  };

  bool valueLeft() noexcept;
  float* takeValue() noexcept;
  WalkStop applyDataEdit() noexcept;
  WalkStop finish(WalkStop::Kind kind) noexcept;

  EditList list_;
  IoItemList items_;
  std::size_t position_ = 0;  // list_.size() is the list end
  std::array<OpenGroup, MAX_GROUP_DEPTH> groups_{};
  int depth_ = 0;
  std::size_t reversionPoint_ = 0;  // 0: the list start (or a GroupOpen standing there)
  bool dataEditMet_ = false;
  std::int8_t scale_ = 0;
  const EditItem* dataEdit_ = nullptr;
  std::int32_t applicationsLeft_ = 0;
  std::int32_t breaksLeft_ = 0;  // NextRecord at position_: returns still to make, 0 if not begun
  std::size_t item_ = 0;         // value cursor: the item ...
  std::int32_t element_ = 0;     // ... and the element inside it
  std::uint64_t stops_ = 0;      // stops returned so far
  bool over_ = false;
  WalkStop::Kind overKind_ = WalkStop::Kind::End;
};

}  // namespace recordio
