// Planned walks: a transfer that follows the plan of a constant list must
// meet exactly the stops, in the same order, with the same items, values
// and scale factors, as one that has the walker walk the list. Lists built
// at run time are never planned.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "merge/input_table.h"
#include "merge/merged_table.h"
#include "recordio/edit_walker.h"
#include "recordio/walk_plan.h"
#include "support/child_process.h"

namespace {

using namespace recordio;

// Constant lists of this test program: each of the walk's subtleties once.
constexpr std::array<EditItem, 4> NESTED{groupOpen(2), groupOpen(3), fixedPoint(2, 4, 1), groupClose()};
constexpr std::array<EditItem, 7> REVERTING{literal("a"), fixedPoint(1, 3, 0), groupOpen(2),   scaleFactor(2),
                                            skipRight(2), fixedPoint(1, 5, 2), groupClose()};
constexpr std::array<EditItem, 3> BREAKS{nextRecord(3), characters(2, 4), nextRecord(1)};
constexpr std::array<EditItem, 3> NO_DATA_EDIT{fixedPoint(1, 4, 1), groupOpen(1), groupClose()};
constexpr std::array<EditItem, 5> SAME_ITEM_TWICE{groupOpen(3), fixedPoint(1, 4, 1), groupClose(), skipRight(1),
                                                  fixedPoint(1, 4, 1)};

// What a transfer does: each stop, and for a Data stop each value it is
// applied to, whether the value came with the stop or through
// nextApplication (a transfer acts the same on both).
template <class Walk>
std::string acted(Walk& walk, const EditItem* list, const float* base) {
  std::string log;
  for (int guard = 0; guard < 100000; ++guard) {
    const WalkStop stop = walk.nextStop();
    log += std::to_string(static_cast<int>(stop.kind)) + ":";
    switch (stop.kind) {
      case WalkStop::Kind::Data: {
        // A plan's Data stop may carry the SkipRight before it: logged as the two stops.
        if (stop.columns > 0) {
          log.resize(log.size() - 2);
          log += "3:" + std::to_string(stop.columns) + " 0:";
        }
        float* value = stop.value;
        const EditItem* edit = stop.edit;
        const std::string applied = "#" + std::to_string(edit - list) + "/" + std::to_string(stop.scale) + "@";
        log += applied + std::to_string(value - base);
        while (walk.nextApplication(value)) log += " 0:" + applied + std::to_string(value - base);
        break;
      }
      case WalkStop::Kind::SkipRight:
        log += std::to_string(stop.columns);
        break;
      case WalkStop::Kind::Literal:
        log += std::string(stop.text);
        break;
      case WalkStop::Kind::End:
      case WalkStop::Kind::NoDataEdit:
        return log;
      default:
        break;
    }
    log += " ";
  }
  return log + "no end";
}

// Each list in a child of its own, so that its plans find the table empty.
TEST(WalkPlan, APlannedWalkActsLikeTheWalker) {
  const struct {
    const char* name;
    EditList list;
  } lists[] = {
      {"nested groups", NESTED},       {"reversion to a group", REVERTING}, {"record breaks", BREAKS},
      {"no data edit", NO_DATA_EDIT},  {"an item met again", SAME_ITEM_TWICE}, {"table row", merge::ROW_EDITS},
      {"skip line", merge::SKIP_EDITS}, {"merged record", merge::RECORD_EDITS}, {"title", merge::TITLE_EDITS},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    const testsupport::ChildResult r = testsupport::runInChild([&] {
      std::vector<float> values(200);
      for (int count : {0, 1, 2, 3, 5, 11, 12, 57, 200}) {
        // The values as a scalar, an empty run and a strided run.
        std::vector<IoItem> items;
        if (count > 0) items.push_back(IoItem::scalar(&values[0]));
        items.push_back(IoItem::run(&values[0], 0, 1));
        if (count > 1) items.push_back(IoItem::run(&values[1], count - 1, 1));
        const WalkPlan* plan = findWalkPlan(l.list, items);
        if (plan == nullptr || findWalkPlan(l.list, items) != plan) {
          std::printf("values %d: no plan\n", count);
          continue;
        }
        EditWalker walker(l.list, items);
        PlanWalk planned(*plan, l.list, items);
        const std::string byPlan = acted(planned, l.list.data(), values.data());
        const std::string byWalker = acted(walker, l.list.data(), values.data());
        if (byPlan != byWalker) std::printf("values %d:\n plan   %s\n walker %s\n", count, byPlan.c_str(), byWalker.c_str());
      }
    });
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
  }
}

TEST(WalkPlan, OnlyConstantDataIsPlanned) {
  const std::vector<EditItem> built(merge::ROW_EDITS.begin(), merge::ROW_EDITS.end());
  EditItem onStack[2] = {fixedPoint(1, 4, 1), nextRecord(1)};
  float value = 0.0f;
  const IoItem one[] = {IoItem::scalar(&value)};
  EXPECT_EQ(findWalkPlan(built, one), nullptr);
  EXPECT_EQ(findWalkPlan(onStack, one), nullptr);
  EXPECT_FALSE(isConstantData(built.data()));
  EXPECT_FALSE(isConstantData(onStack));
  EXPECT_FALSE(isConstantData(&value));
  EXPECT_TRUE(isConstantData(merge::ROW_EDITS.data()));
  EXPECT_TRUE(isConstantData(NESTED.data()));
}

}  // namespace
