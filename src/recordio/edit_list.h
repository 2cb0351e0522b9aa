// Edit lists: the constant description of how one formatted transfer lays
// its values out in records, and the item lists that supply those values.
// An EditItem is a small tagged value; an EditList is a span over a constant
// array of them, checked when the program is built (isWellFormed).
#pragma once

#include <cstddef>
#include <cstdint>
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
constexpr EditItem characters(std::int32_t repeat, std::int32_t w) { return {EditKind::Characters, repeat, w, 0, 0, {}}; }
constexpr EditItem literal(std::string_view text) { return {EditKind::Literal, 1, 0, 0, 0, text}; }

using EditList = std::span<const EditItem>;

inline constexpr int MAX_GROUP_DEPTH = 8;

// Balanced groups nested at most 8 deep, repeats, counts and widths at
// least 1, literals of at most 65535 characters. Constant lists are checked
// with static_assert(isWellFormed(LIST)).
constexpr bool isWellFormed(EditList list) {
  int depth = 0;
  for (const EditItem& item : list) {
    switch (item.kind) {
      case EditKind::GroupOpen:
        if (item.repeat < 1 || item.repeat > 65535 || ++depth > MAX_GROUP_DEPTH) return false;
        break;
      case EditKind::GroupClose:
        if (--depth < 0) return false;
        break;
      case EditKind::NextRecord:
        if (item.repeat < 1 || item.repeat > 65535) return false;
        break;
      case EditKind::SkipRight:
        if (item.width < 1) return false;
        break;
      case EditKind::ScaleFactor:
        break;
      case EditKind::FixedPoint:
      case EditKind::Characters:
        if (item.repeat < 1 || item.width < 1) return false;
        break;
      case EditKind::Literal:
        if (item.text.size() > 65535) return false;
        break;
    }
  }
  return depth == 0;
}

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
