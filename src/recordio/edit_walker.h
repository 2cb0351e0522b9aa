// The walk over an edit list for one transfer, shared by reading and
// writing. nextStop() pairs data edits with values and returns, one at a
// time, the stops a transfer acts on; group, repeat-count, scale-factor and
// reversion handling live here and nowhere else.
#pragma once

#include <array>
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

class EditWalker {
 public:
  EditWalker(EditList list, IoItemList items) noexcept;
  WalkStop nextStop() noexcept;

 private:
  // (the walk state: edit position, group stack, reversion point,
  //  data-edit mark, scale factor, current data edit, value cursor)
  EditList list_;
  IoItemList items_;
};

}  // namespace recordio
