// SPDX-License-Identifier: MIT
// The walk of a constant edit list for its declared use, resolved while
// the program is built. The EditWalker walks a ConstantEditList declared
// with its use (constant_edit_list.h) for that many values when the
// program is built, and WalkPlan keeps each of its stops: the kind, the
// edit's index in the list and the scale factor. A transfer handed exactly
// that many values takes its stops from PlannedWalk, in which all of a stop
// but the value's location is a constant, and acts on them in a sequence
// unrolled at compile time (forEachPlannedStop): what the walk decides at
// each stop, and what the transfer does there, is settled by the compiler,
// and the run is left with the values and the records. A transfer with any
// other number of values walks the list with the EditWalker.
//
// The plan comes from the walker and nothing else, and it is checked
// against it: planAgreesWithWalker walks the list with the EditWalker and
// with PlannedWalk side by side over the same values, and a plan that
// parts from the walk anywhere stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "recordio/transfer/constant_edit_list.h"
#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/edit_walker.h"

namespace recordio {

// One stop of the walk, without its value's location.
struct PlannedStop {
  WalkStop::Kind kind = WalkStop::Kind::End;
  std::uint32_t edit = 0;  // Data, Literal, SkipRight: the edit's index in the list
  std::int8_t scale = 0;   // Data: the scale factor in force
};

// The number of values the items supply.
constexpr std::int64_t valueCount(IoItemList items) noexcept {
  std::int64_t count = 0;
  for (const IoItem& item : items) {
    if (item.kind == IoItem::Kind::Scalar) {
      ++count;
    } else if (item.count > 0) {
      count += item.count;
    }
  }
  return count;
}

// Whether a stop of that kind names its edit (WalkStop::edit).
constexpr bool namesAnEdit(WalkStop::Kind kind) noexcept {
  return kind == WalkStop::Kind::Data || kind == WalkStop::Kind::Literal || kind == WalkStop::Kind::SkipRight;
}

namespace plan_detail {

// The stops of a walk of list with that many values, the last (End or
// NoDataEdit) included, handed to visit one by one.
template <class Visit>
constexpr void walkStops(EditList list, std::int32_t values, Visit&& visit) noexcept {
  float value = 0.0f;
  const IoItem items[] = {IoItem::run(&value, values, 0)};
  GroupStack groups;
  EditWalker walker(list, items, groups);
  for (;;) {
    const WalkStop stop = walker.nextStop();
    visit(stop);
    if (stop.kind == WalkStop::Kind::End || stop.kind == WalkStop::Kind::NoDataEdit) return;
  }
}

constexpr std::size_t stopCount(EditList list, std::int32_t values) noexcept {
  std::size_t count = 0;
  walkStops(list, values, [&](const WalkStop&) { ++count; });
  return count;
}

template <std::size_t SIZE>
constexpr std::array<PlannedStop, SIZE> stopsOf(EditList list, std::int32_t values) noexcept {
  std::array<PlannedStop, SIZE> stops{};
  std::size_t n = 0;
  walkStops(list, values, [&](const WalkStop& stop) {
    PlannedStop& planned = stops[n++];
    planned.kind = stop.kind;
    // A stop's kind says whether it names an edit: GCC's evaluation at
    // compile time cannot always compare an edit's address with null.
    if (namesAnEdit(stop.kind)) planned.edit = static_cast<std::uint32_t>(stop.edit - list.begin());
    planned.scale = stop.scale;
  });
  return stops;
}

}  // namespace plan_detail

// The plan of LIST, a ConstantEditList declared with its use.
template <const auto& LIST>
struct WalkPlan {
  static_assert(LIST.hasUse(), "only a list declared with its use (EditUse) has a plan");
  static constexpr std::int32_t VALUES = LIST.use().values;
  static constexpr std::size_t SIZE = plan_detail::stopCount(LIST, VALUES);
  static constexpr std::array<PlannedStop, SIZE> STOPS = plan_detail::stopsOf<SIZE>(LIST, VALUES);
};

// A constant list declared with its use, named for its plan: the transfers
// given one follow the plan where the values are the use's. It is the
// EditList it names wherever an EditList is taken.
template <const auto& LIST>
struct PlannedList {
  constexpr operator EditList() const noexcept { return LIST; }
};

// Each edit a stop names, as a constant of its own.
template <const auto& LIST, std::uint32_t EDIT>
inline constexpr EditItem PLANNED_EDIT = LIST[EDIT];

// The walk of one transfer by the plan: stop<I>() is the walk's I-th stop,
// for I from 0 in order; the items supply WalkPlan<LIST>::VALUES values.
template <const auto& LIST>
class PlannedWalk {
 public:
  constexpr explicit PlannedWalk(IoItemList items) noexcept : values_(items) {}

  template <std::size_t I>
  [[gnu::always_inline]] constexpr WalkStop stop() noexcept {
    constexpr PlannedStop planned = WalkPlan<LIST>::STOPS[I];
    if constexpr (planned.kind == WalkStop::Kind::Data) {
      return {&PLANNED_EDIT<LIST, planned.edit>, values_.take(), planned.scale, planned.kind};
    } else if constexpr (namesAnEdit(planned.kind)) {
      return {&PLANNED_EDIT<LIST, planned.edit>, nullptr, 0, planned.kind};
    } else {
      return {nullptr, nullptr, 0, planned.kind};
    }
  }

 private:
  ValueCursor values_;
};

constexpr bool sameEdit(const EditItem* walked, const EditItem* planned) noexcept {
  return walked->kind == planned->kind && walked->repeat == planned->repeat && walked->width == planned->width &&
         walked->decimals == planned->decimals && walked->scale == planned->scale && walked->text == planned->text;
}

// A planned stop names a copy of the walked stop's edit.
constexpr bool sameStop(const WalkStop& walked, const WalkStop& planned) noexcept {
  return walked.kind == planned.kind && (!namesAnEdit(walked.kind) || sameEdit(walked.edit, planned.edit)) &&
         walked.value == planned.value && walked.scale == planned.scale;
}

// Whether PlannedWalk returns, stop for stop, what the EditWalker returns
// for the list and its use, each value's location included.
template <const auto& LIST>
consteval bool planAgreesWithWalker() {
  using Plan = WalkPlan<LIST>;
  std::array<float, static_cast<std::size_t>(Plan::VALUES) + 1> values{};
  const IoItem items[] = {IoItem::run(values.data(), Plan::VALUES, 1)};
  GroupStack groups;
  EditWalker walker(LIST, items, groups);
  PlannedWalk<LIST> planned(items);
  const bool agree = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((sameStop(walker.nextStop(), planned.template stop<I>())) && ...);
  }
  (std::make_index_sequence<Plan::SIZE>{});
  // Past its last stop the walk only repeats it.
  return agree && Plan::STOPS[Plan::SIZE - 1].kind == WalkStop::Kind::End;
}

namespace plan_detail {

template <const auto& LIST, auto ACT, class State, std::size_t... I>
[[gnu::always_inline]] inline void actOnEachStop(PlannedWalk<LIST>& walk, State& state,
                                                 std::index_sequence<I...> /*stops*/) {
  (ACT(state, walk.template stop<I>()) && ...);
}

}  // namespace plan_detail

// One transfer's walk of LIST, with ACT(state, stop) called for each stop
// in order until it returns false; the items supply WalkPlan<LIST>::VALUES
// values. Everything ACT does with a stop but the value is settled at
// compile time.
template <const auto& LIST, auto ACT, class State>
[[gnu::always_inline]] inline void forEachPlannedStop(IoItemList items, State& state) {
  static_assert(planAgreesWithWalker<LIST>(), "the plan of a constant edit list parts from the EditWalker's walk");
  PlannedWalk<LIST> walk(items);
  plan_detail::actOnEachStop<LIST, ACT>(walk, state, std::make_index_sequence<WalkPlan<LIST>::SIZE>{});
}

}  // namespace recordio
