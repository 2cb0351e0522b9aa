// The table of walk plans. A plan is made by walking the list with a stand-in
// item list of as many values (one Run of them), since the values and their
// locations play no part in the stops; its steps go into one arena that is
// only ever appended to. The program walks four shapes (a skipped line, a
// table row, the title, a merged record) in 145 steps; a process that walks
// more than the table holds walks the rest live.
//
// Constant data is found from the program headers, which the linker maps
// with the program: __ehdr_start is its ELF header wherever it was loaded.
#include "recordio/walk_plan.h"

#include <cstdint>
#include <elf.h>
#include <link.h>

extern "C" {
// Weak, so that a link without it leaves the address null: nothing is then
// constant data and nothing is planned.
extern const ElfW(Ehdr) __ehdr_start __attribute__((weak, visibility("hidden")));
}

namespace recordio {
namespace {

constexpr std::size_t PLAN_COUNT = 16;
constexpr std::size_t ARENA_STEPS = 4096;
constexpr std::size_t MAX_PLAN_ITEMS = 65536;  // positions are 16 bits

constinit WalkPlan plans[PLAN_COUNT];
constinit std::size_t planCount = 0;
constinit std::size_t lastFound = 0;  // transfers come in runs of one kind: that plan is looked at first
constinit WalkPlan::Step arena[ARENA_STEPS] = {};
constinit std::size_t arenaUsed = 0;

struct Range {
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
};

struct ConstantRanges {
  bool known = false;
  std::size_t count = 0;
  Range ranges[8];
};

constinit ConstantRanges constantRanges;

void findConstantRanges() noexcept {
  constantRanges.known = true;
  const ElfW(Ehdr)* header = &__ehdr_start;
  if (header == nullptr) return;
  const auto* segments =
      reinterpret_cast<const ElfW(Phdr)*>(reinterpret_cast<const char*>(header) + header->e_phoff);
  std::uintptr_t bias = 0;
  bool biasKnown = false;
  for (int i = 0; i < header->e_phnum; ++i) {
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
      bias = reinterpret_cast<std::uintptr_t>(header) - segments[i].p_vaddr;
      biasKnown = true;
    }
  }
  if (!biasKnown) return;
  for (int i = 0; i < header->e_phnum && constantRanges.count < 8; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    const bool readOnlyLoad = segment.p_type == PT_LOAD && (segment.p_flags & PF_W) == 0;
    if (readOnlyLoad || segment.p_type == PT_GNU_RELRO) {
      constantRanges.ranges[constantRanges.count++] = {bias + segment.p_vaddr, bias + segment.p_vaddr + segment.p_memsz};
    }
  }
}

std::int64_t valueCount(IoItemList items) noexcept {
  std::int64_t values = 0;
  for (const IoItem& item : items) {
    if (item.kind == IoItem::Kind::Scalar) {
      ++values;
    } else if (item.count > 0) {
      values += item.count;
    }
  }
  return values;
}

// A walk that cannot be planned gets a plan without steps, so that it is
// not tried again at every transfer.
const WalkPlan* makePlan(EditList list, std::int64_t values) noexcept {
  if (planCount == PLAN_COUNT) return nullptr;
  WalkPlan& plan = plans[planCount++];
  plan.list = list.data();
  plan.listSize = list.size();
  plan.values = values;
  plan.steps = nullptr;
  if (list.size() > MAX_PLAN_ITEMS || values > INT32_MAX) return nullptr;
  float standIn = 0.0f;
  const IoItem standInItems[] = {IoItem::run(&standIn, static_cast<std::int32_t>(values), 0)};
  EditWalker walker(list, values > 0 ? IoItemList{standInItems} : IoItemList{});
  const std::size_t first = arenaUsed;
  for (;;) {
    if (arenaUsed == ARENA_STEPS) {
      arenaUsed = first;  // too long to plan: the room goes back
      return nullptr;
    }
    const WalkStop stop = walker.nextStop();
    const auto position = stop.edit != nullptr ? static_cast<std::uint16_t>(stop.edit - list.data()) : std::uint16_t{0};
    if (stop.kind == WalkStop::Kind::Data && arenaUsed > first && arena[arenaUsed - 1].kind == WalkStop::Kind::SkipRight) {
      // The SkipRight just made goes with this stop.
      WalkPlan::Step& step = arena[arenaUsed - 1];
      step.skip = step.position;
      step.position = position;
      step.kind = stop.kind;
      step.scale = stop.scale;
      continue;
    }
    WalkPlan::Step& step = arena[arenaUsed++];
    step.kind = stop.kind;
    step.scale = stop.scale;
    step.position = position;
    step.skip = WalkPlan::NO_SKIP;
    if (stop.kind == WalkStop::Kind::End || stop.kind == WalkStop::Kind::NoDataEdit) break;
  }
  plan.steps = &arena[first];
  return &plan;
}

}  // namespace

bool isConstantData(const void* address) noexcept {
  if (!constantRanges.known) findConstantRanges();
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (std::size_t i = 0; i < constantRanges.count; ++i) {
    if (at >= constantRanges.ranges[i].first && at < constantRanges.ranges[i].end) return true;
  }
  return false;
}

const WalkPlan* findWalkPlan(EditList list, IoItemList items) noexcept {
  const std::int64_t values = valueCount(items);
  auto matches = [&](const WalkPlan& plan) {
    return plan.list == list.data() && plan.listSize == list.size() && plan.values == values;
  };
  if (lastFound < planCount && matches(plans[lastFound])) return plans[lastFound].steps != nullptr ? &plans[lastFound] : nullptr;
  for (std::size_t i = 0; i < planCount; ++i) {
    if (matches(plans[i])) {
      lastFound = i;
      return plans[i].steps != nullptr ? &plans[i] : nullptr;
    }
  }
  if (list.empty() || !isConstantData(list.data())) return nullptr;
  return makePlan(list, values);
}

}  // namespace recordio
