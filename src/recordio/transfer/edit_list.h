// SPDX-License-Identifier: MIT
// Edit lists: the description of how one formatted transfer lays its values
// out in records, and the item lists that supply those values. An EditItem
// is a small tagged value. An EditList is a view of items known to be well
// formed, and there are only two ways to make one: from a ConstantEditList
// (constant_edit_list.h), checked when the program is built, or from items
// made at run time, which only tests and fuzz targets do, checked when the
// view is made. So the walker and the transfers never meet a malformed list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace recordio {

enum class EditKind : std::uint8_t {
  GroupOpen,    // repeat
  GroupClose,   // -
  NextRecord,   // count (in repeat)
  SkipRight,    // n (in width)
  ScaleFactor,  // k (in scale)
  FixedPoint,   // repeat, width, decimals: data edit
  Characters,   // repeat, width: data edit
  Literal,      // text
};

struct EditItem {
  EditKind kind = EditKind::GroupClose;
  std::int32_t repeat = 1;  // GroupOpen and NextRecord: 1..65535
  std::int32_t width = 0;   // FixedPoint, Characters: w; SkipRight: n
  std::uint8_t decimals = 0;
  std::int8_t scale = 0;
  std::string_view text;  // Literal: at most 65535 characters
};

constexpr EditItem groupOpen(std::uint16_t repeat) { return {EditKind::GroupOpen, repeat, 0, 0, 0, {}}; }
constexpr EditItem groupClose() { return {EditKind::GroupClose, 1, 0, 0, 0, {}}; }
constexpr EditItem nextRecord(std::uint16_t count = 1) { return {EditKind::NextRecord, count, 0, 0, 0, {}}; }
constexpr EditItem skipRight(std::int32_t n) { return {EditKind::SkipRight, 1, n, 0, 0, {}}; }
constexpr EditItem scaleFactor(std::int8_t k) { return {EditKind::ScaleFactor, 1, 0, 0, k, {}}; }
constexpr EditItem fixedPoint(std::int32_t repeat, std::int32_t w, std::uint8_t d) {
  return {EditKind::FixedPoint, repeat, w, d, 0, {}};
}
constexpr EditItem characters(std::int32_t repeat, std::int32_t w) {
  return {EditKind::Characters, repeat, w, 0, 0, {}};
}
constexpr EditItem literal(std::string_view text) { return {EditKind::Literal, 1, 0, 0, 0, text}; }

inline constexpr int MAX_GROUP_DEPTH = 8;

enum class EditListFault : std::uint8_t {
  None,
  UnclosedGroup,  // a GroupOpen without its GroupClose
  UnopenedGroup,  // a GroupClose without its GroupOpen
  TooDeep,        // groups nested more than MAX_GROUP_DEPTH deep
  BadCount,       // a repeat or record count outside 1..65535, a data edit's repeat below 1
  BadWidth,       // a data edit's width or a skip below 1
  LongLiteral,    // a literal of more than 65535 characters
};

// The first rule a list of items breaks, or None for a well-formed list.
constexpr EditListFault editListFault(std::span<const EditItem> items) noexcept {
  int depth = 0;
  for (const EditItem& item : items) {
    switch (item.kind) {
      case EditKind::GroupOpen:
        if (item.repeat < 1 || item.repeat > 65535) return EditListFault::BadCount;
        if (++depth > MAX_GROUP_DEPTH) return EditListFault::TooDeep;
        break;
      case EditKind::GroupClose:
        if (--depth < 0) return EditListFault::UnopenedGroup;
        break;
      case EditKind::NextRecord:
        if (item.repeat < 1 || item.repeat > 65535) return EditListFault::BadCount;
        break;
      case EditKind::SkipRight:
        if (item.width < 1) return EditListFault::BadWidth;
        break;
      case EditKind::ScaleFactor:
        break;
      case EditKind::FixedPoint:
      case EditKind::Characters:
        if (item.repeat < 1) return EditListFault::BadCount;
        if (item.width < 1) return EditListFault::BadWidth;
        break;
      case EditKind::Literal:
        if (item.text.size() > 65535) return EditListFault::LongLiteral;
        break;
    }
  }
  return depth == 0 ? EditListFault::None : EditListFault::UnclosedGroup;
}

template <std::size_t N>
class ConstantEditList;

class EditList {
 public:
  // Items made at run time; a malformed list is a bug of whoever made it.
  explicit EditList(std::span<const EditItem> items) noexcept : items_(items) {
    if (editListFault(items) != EditListFault::None) std::abort();
  }

  constexpr const EditItem* begin() const noexcept { return items_.data(); }
  constexpr const EditItem* end() const noexcept { return items_.data() + items_.size(); }
  constexpr std::size_t size() const noexcept { return items_.size(); }

 private:
  template <std::size_t N>
  friend class ConstantEditList;
  struct AlreadyChecked {};
  constexpr EditList(std::span<const EditItem> items, AlreadyChecked) noexcept : items_(items) {}

  std::span<const EditItem> items_;
};

// One element of a transfer's item list: a Scalar (one value) or a Run of
// count values, each stride values after the one before.
struct IoItem {
  enum class Kind : std::uint8_t { Scalar, Run };
  Kind kind = Kind::Scalar;
  float* location = nullptr;
  std::int32_t count = 1;
  std::ptrdiff_t stride = 1;

  static constexpr IoItem scalar(float* value) { return {Kind::Scalar, value, 1, 1}; }
  static constexpr IoItem run(float* first, std::int32_t count, std::ptrdiff_t stride) {
    return {Kind::Run, first, count, stride};
  }
};

using IoItemList = std::span<const IoItem>;

}  // namespace recordio
