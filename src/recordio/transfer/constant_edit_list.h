// SPDX-License-Identifier: MIT
// Constant edit lists: the one way to write an edit list into the program.
// The constructors are consteval, so a list that breaks a rule of
// editListFault does not compile, and a list declared with its use (the
// values one transfer hands it, the records that transfer makes or reads,
// the columns its fields reach) is walked for that use by the program's own
// EditWalker while the program is built: the check cannot drift from the
// walk. A broken list stops the build at a call of constantEditListRejected
// whose argument says what is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/edit_walker.h"

namespace recordio {

// What one transfer with the list does, as far as it is known when the
// program is built.
struct EditUse {
  std::int32_t values = 0;   // handed to the transfer
  std::int32_t records = 1;  // made by a write, consumed by a read
  std::int64_t width = 0;    // the last column a field or a literal reaches, in any of them
};

// The use the walk makes of the list for that many values; fixedPointOnly
// is false when a value meets a Characters edit (which neither writes nor
// reads it) or finds no data edit at all (NoDataEditForItem).
struct WalkedUse {
  EditUse use;
  bool fixedPointOnly = true;
};

constexpr WalkedUse walkUse(EditList list, std::int32_t values) noexcept {
  // Every value at one location: only their number matters here.
  float value = 0.0f;
  const IoItem items[] = {IoItem::run(&value, values, 0)};
  GroupStack groups;
  EditWalker walker(list, items, groups);
  WalkedUse walked{{values, 1, 0}, true};
  std::int64_t column = 0;
  const auto reach = [&](std::int64_t columns) {
    column += columns;
    if (column > walked.use.width) walked.use.width = column;
  };
  for (;;) {
    const WalkStop stop = walker.nextStop();
    switch (stop.kind) {
      case WalkStop::Kind::Data:
        if (stop.edit->kind != EditKind::FixedPoint) walked.fixedPointOnly = false;
        reach(stop.edit->width);
        break;
      case WalkStop::Kind::Literal:
        reach(static_cast<std::int64_t>(stop.edit->text.size()));
        break;
      case WalkStop::Kind::SkipRight:
        column += stop.edit->width;
        break;
      case WalkStop::Kind::NextRecord:
      case WalkStop::Kind::Revert:
        ++walked.use.records;
        column = 0;
        break;
      case WalkStop::Kind::NoDataEdit:
        walked.fixedPointOnly = false;
        return walked;
      case WalkStop::Kind::End:
        return walked;
    }
  }
}

// Not constexpr: reaching it while the program is built is the build error.
inline void constantEditListRejected(const char* /*why*/) noexcept {}

template <std::size_t N>
class ConstantEditList {
 public:
  consteval ConstantEditList(const EditItem (&items)[N]) : items_(std::to_array(items)) {
    switch (editListFault(items_)) {
      case EditListFault::None:
        break;
      case EditListFault::UnclosedGroup:
        constantEditListRejected("a GroupOpen without its GroupClose");
        break;
      case EditListFault::UnopenedGroup:
        constantEditListRejected("a GroupClose without its GroupOpen");
        break;
      case EditListFault::TooDeep:
        constantEditListRejected("groups nested more than 8 deep");
        break;
      case EditListFault::BadCount:
        constantEditListRejected("a repeat or record count below 1 or above 65535");
        break;
      case EditListFault::BadWidth:
        constantEditListRejected("a field width or a skip below 1");
        break;
      case EditListFault::LongLiteral:
        constantEditListRejected("a literal of more than 65535 characters");
        break;
    }
  }

  consteval ConstantEditList(EditUse use, const EditItem (&items)[N]) : ConstantEditList(items) {
    use_ = use;
    hasUse_ = true;
    const WalkedUse walked = walkUse(*this, use.values);
    if (!walked.fixedPointOnly) constantEditListRejected("a value of the use meets no FixedPoint edit");
    if (walked.use.records != use.records) constantEditListRejected("the use has another number of records");
    if (walked.use.width != use.width) constantEditListRejected("the fields reach another last column");
  }

  constexpr operator EditList() const noexcept { return {items_, EditList::AlreadyChecked{}}; }

  constexpr const EditItem& operator[](std::size_t i) const noexcept { return items_[i]; }
  constexpr const EditItem* begin() const noexcept { return items_.data(); }
  constexpr const EditItem* end() const noexcept { return items_.data() + N; }
  static constexpr std::size_t size() noexcept { return N; }

  // The use the list was declared with, if it was (the checks above hold).
  constexpr bool hasUse() const noexcept { return hasUse_; }
  constexpr EditUse use() const noexcept { return use_; }

 private:
  std::array<EditItem, N> items_;
  EditUse use_{};
  bool hasUse_ = false;
};

}  // namespace recordio
