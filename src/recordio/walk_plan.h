// Walks planned once. The stops an edit-list walk returns depend on nothing
// but the list and the number of values its items supply, and the program
// makes the same few transfers thousands of times: a table row, a skipped
// line, a merged record. So the first transfer of a constant list with a
// given number of values has the walker walk it once and keeps the stops as
// a plan; every later such transfer follows the plan (PlanWalk), taking from
// it only what the values and the list's own items give.
//
// Only lists in the program's constant data are planned: their contents
// cannot change while the program runs, so their address names them. A list
// built at run time (in a test, say) is walked by the walker every time.
// Plans are never changed or dropped; transfers run on the program's one
// thread, like the unit table, so the table of plans has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/edit_list.h"
#include "recordio/edit_walker.h"

namespace recordio {

struct WalkPlan {
  // A SkipRight directly before a Data stop travels with it (skip), so that
  // the transfers meet one stop for the pair.
  static constexpr std::uint16_t NO_SKIP = 0xFFFF;
  struct Step {
    std::uint16_t position;  // the list item that made the stop (Data, SkipRight, Literal)
    std::uint16_t skip;      // Data: the SkipRight item just before it, or NO_SKIP
    WalkStop::Kind kind;
    std::int8_t scale;  // Data: the scale factor in force
  };
  const EditItem* list = nullptr;
  std::size_t listSize = 0;
  std::int64_t values = 0;
  const Step* steps = nullptr;  // the last is End or NoDataEdit
};

// The plan of a walk over list for the values of items, made now if need be;
// null when the list is not constant data, is too long, or its walk is.
const WalkPlan* findWalkPlan(EditList list, IoItemList items) noexcept;

// True when the address lies in memory the program cannot write while main
// runs: a read-only segment, or the one made read-only after relocation.
bool isConstantData(const void* address) noexcept;

// A transfer's walk by its plan: the same stops as EditWalker, one by one.
class PlanWalk {
 public:
  PlanWalk(const WalkPlan& plan, EditList list, IoItemList items) noexcept
      : step_(plan.steps), list_(list.data()), item_(items.data()), itemsEnd_(items.data() + items.size()) {
    skipEmptyRuns();
  }
  WalkStop nextStop() noexcept;
  // Right after a Data stop: the next step when it is a Data stop of the
  // same item under the same scale factor, which a transfer acts on just
  // like the one before (the walker's next application of a data edit, or
  // the same item met again on the next pass of a group).
  bool nextApplication(float*& value) noexcept {
    const WalkPlan::Step& step = *step_;
    const WalkPlan::Step& last = step_[-1];
    if (step.kind != WalkStop::Kind::Data || step.position != last.position || step.scale != last.scale ||
        step.skip != WalkPlan::NO_SKIP) {
      return false;
    }
    ++step_;
    value = takeValue();
    return true;
  }

 private:
  void skipEmptyRuns() noexcept {
    while (item_ != itemsEnd_ && item_->kind == IoItem::Kind::Run && item_->count < 1) ++item_;
  }
  float* takeValue() noexcept;

  const WalkPlan::Step* step_;
  const EditItem* list_;
  const IoItem* item_;  // never a Run without elements
  const IoItem* itemsEnd_;
  std::int32_t element_ = 0;
};

inline float* PlanWalk::takeValue() noexcept {
  const IoItem& item = *item_;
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

// The plan ends on End or NoDataEdit and stays there.
inline WalkStop PlanWalk::nextStop() noexcept {
  const WalkPlan::Step step = *step_;
  WalkStop stop;
  stop.kind = step.kind;
  switch (step.kind) {
    case WalkStop::Kind::Data:
      stop.edit = &list_[step.position];
      stop.value = takeValue();
      stop.scale = step.scale;
      if (step.skip != WalkPlan::NO_SKIP) stop.columns = list_[step.skip].width;
      break;
    case WalkStop::Kind::SkipRight:
      stop.edit = &list_[step.position];
      stop.columns = stop.edit->width;
      break;
    case WalkStop::Kind::Literal:
      stop.edit = &list_[step.position];
      stop.text = stop.edit->text;
      break;
    case WalkStop::Kind::NextRecord:
    case WalkStop::Kind::Revert:
      break;
    case WalkStop::Kind::End:
    case WalkStop::Kind::NoDataEdit:
      return stop;
  }
  ++step_;
  return stop;
}

}  // namespace recordio
