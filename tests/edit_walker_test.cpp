// SPDX-License-Identifier: MIT
// The walk over edit lists, as a trace of stops: each case gives a list, the
// values it is handed and the stops the walker must return. Tokens: F<w>.<d>
// with k<k> when the scale factor is not 0, then @<index of the value>; '<text>'
// a literal; / a record break; X<n> a skip; R a reversion; E the end; ! the
// list end with values left and no data edit (error 105). Then the rules a
// list must keep and the use the build-time walk finds in a constant list.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "recordio/transfer/constant_edit_list.h"
#include "recordio/transfer/edit_walker.h"
#include "recordio/transfer/planned_walk.h"

namespace {

using namespace recordio;

// Negative so that it cannot be taken for a real run length: 0 is a valid count here and makes an
// empty run.
constexpr int S = -1;  // a count that stands for a Scalar

// The members index into values, and the stride counts elements, so {2, 5, 10} supplies the
// indices 2, 12, 22, 32 and 42. The stride has no effect when count is S.
struct ValueRun {
  int first;
  int count;
  int stride = 1;
};

// Only the addresses matter: trace() turns a stop's pointer back into an index and does not read
// the contents. A new case must keep its indices below 256.
std::array<float, 256> values{};

std::vector<IoItem> makeItems(const std::vector<ValueRun>& runs) {
  std::vector<IoItem> items;
  for (const ValueRun& run : runs) {
    items.push_back(run.count == S ? IoItem::scalar(&values[static_cast<std::size_t>(run.first)])
                                   : IoItem::run(&values[static_cast<std::size_t>(run.first)], run.count, run.stride));
  }
  return items;
}

// Walks the list with a group stack of its own and joins one token per stop, so a failing case
// shows its whole path as text. The final stop returns from inside the switch, which makes E or !
// the last token.
std::string trace(std::span<const EditItem> list, IoItemList items, int limit = 10000) {
  GroupStack groups;
  EditWalker walker(EditList(list), items, groups);
  std::string out;
  // The limit counts returned stops. It ends a walk that reverts for ever, but not one that loops
  // inside a single nextStop() call.
  for (int i = 0; i < limit; ++i) {
    const WalkStop stop = walker.nextStop();
    if (!out.empty()) out += ' ';
    switch (stop.kind) {
      case WalkStop::Kind::Data:
        // A data edit that is not FixedPoint prints as A, decimals included, hence A4.0 for
        // characters(20, 4).
        out += stop.edit->kind == EditKind::FixedPoint ? "F" : "A";
        out += std::to_string(stop.edit->width) + "." + std::to_string(stop.edit->decimals);
        if (stop.scale != 0) out += "k" + std::to_string(stop.scale);
        // The difference is the index a case names, because makeItems() points each item into
        // values.
        out += "@" + std::to_string(stop.value - values.data());
        break;
      case WalkStop::Kind::Literal:
        out += "'" + std::string(stop.edit->text) + "'";
        break;
      case WalkStop::Kind::NextRecord:
        out += "/";
        break;
      case WalkStop::Kind::SkipRight:
        out += "X" + std::to_string(stop.edit->width);
        break;
      case WalkStop::Kind::Revert:
        out += "R";
        break;
      case WalkStop::Kind::End:
        return out + "E";
      case WalkStop::Kind::NoDataEdit:
        return out + "!";
    }
  }
  // Reached only when the limit runs out. No expected string has this tail, so the case fails
  // instead of hanging.
  return out + " (no end)";
}

struct WalkCase {
  const char* name;
  std::vector<EditItem> list;
  std::vector<ValueRun> items;
  std::string expected;
};

constexpr EditItem F52 = fixedPoint(1, 5, 2);

// The rules every list keeps; a constant list that breaks one does not
// compile.
constexpr EditItem EIGHT_DEEP[] = {groupOpen(1), groupOpen(1), groupOpen(1), groupOpen(1), groupOpen(1), groupOpen(1),
                                   groupOpen(1), groupOpen(1), F52,          groupClose(), groupClose(), groupClose(),
                                   groupClose(), groupClose(), groupClose(), groupClose(), groupClose()};
// Opens and closes balance, nine of each, so the depth is the only rule broken. EIGHT_DEEP above
// is the deepest nesting accepted.
constexpr EditItem NINE_DEEP[] = {groupOpen(1), groupOpen(1), groupOpen(1), groupOpen(1), groupOpen(1), groupOpen(1),
                                  groupOpen(1), groupOpen(1), groupOpen(1), groupClose(), groupClose(), groupClose(),
                                  groupClose(), groupClose(), groupClose(), groupClose(), groupClose(), groupClose()};
constexpr EditItem UNCLOSED[] = {groupOpen(2), F52};
// One open and one close, so comparing totals would find nothing wrong. The early close is the
// fault expected, although the group after it also stays open.
constexpr EditItem CLOSED_FIRST[] = {groupClose(), groupOpen(1), F52};
constexpr EditItem NO_WIDTH[] = {fixedPoint(1, 0, 0)};
constexpr EditItem NO_CHARACTERS[] = {characters(1, 0)};
constexpr EditItem NO_REPEAT[] = {groupOpen(0), groupClose()};
constexpr EditItem NO_APPLICATION[] = {fixedPoint(0, 5, 2)};
// The argument of nextRecord is a count and that of skipRight a width, so the same zero is
// BadCount here and BadWidth in NO_SKIP.
constexpr EditItem NO_BREAK[] = {nextRecord(0)};
constexpr EditItem NO_SKIP[] = {skipRight(0)};
static_assert(editListFault(EIGHT_DEEP) == EditListFault::None);
static_assert(editListFault(NINE_DEEP) == EditListFault::TooDeep);
static_assert(editListFault(UNCLOSED) == EditListFault::UnclosedGroup);
static_assert(editListFault(CLOSED_FIRST) == EditListFault::UnopenedGroup);
static_assert(editListFault(NO_WIDTH) == EditListFault::BadWidth);
static_assert(editListFault(NO_CHARACTERS) == EditListFault::BadWidth);
static_assert(editListFault(NO_REPEAT) == EditListFault::BadCount);
static_assert(editListFault(NO_APPLICATION) == EditListFault::BadCount);
static_assert(editListFault(NO_BREAK) == EditListFault::BadCount);
static_assert(editListFault(NO_SKIP) == EditListFault::BadWidth);

// The use the build-time walk finds: records counted at every break and
// reversion; the width is the last column a field or literal reaches, so a
// trailing skip adds nothing; a value under a character edit, or one the
// list end finds without a data edit, is not a FixedPoint use.
constexpr bool walksAs(EditList list, std::int32_t valueCount, EditUse use, bool fixedPointOnly) {
  const WalkedUse walked = walkUse(list, valueCount);
  return walked.use.values == use.values && walked.use.records == use.records && walked.use.width == use.width &&
         walked.fixedPointOnly == fixedPointOnly;
}
constexpr ConstantEditList TWO_PER_RECORD{{F52, skipRight(3), F52, skipRight(9)}};
constexpr ConstantEditList LITERALS{{literal("abc"), nextRecord(2), skipRight(4), literal("de")}};
constexpr ConstantEditList CHARACTER_FIELD{{F52, characters(1, 4)}};
constexpr ConstantEditList DATA_THEN_GROUP{{F52, groupOpen(1), literal("x"), groupClose()}};
// A pass takes two values, so five values need passes of 2, 2 and 1: three records. The width is 5
// + 3 + 5 = 13; the last skip would make it 22 if it counted.
static_assert(walksAs(TWO_PER_RECORD, 5, {5, 3, 13}, true));
// Without values the walk stops at the first data edit. The record it stands in still counts, but
// no column has been reached.
static_assert(walksAs(TWO_PER_RECORD, 0, {0, 1, 0}, true));
// The first record and two breaks make 3. Columns start again after a break, so the skip of 4 and
// the two characters of "de" reach 6, beyond the 3 of "abc". With no values at all, fixedPointOnly
// is still true.
static_assert(walksAs(LITERALS, 0, {0, 3, 6}, true));
static_assert(walksAs(CHARACTER_FIELD, 1, {1, 1, 5}, true));
// The second value reaches the character edit, at columns 6 to 9. With one value, as above, the
// walk ends before that edit, so it affects neither the width nor fixedPointOnly.
static_assert(walksAs(CHARACTER_FIELD, 2, {2, 1, 9}, false));
// The second value finds no data edit in the group. It is still counted among the values, but no
// second record is begun for it.
static_assert(walksAs(DATA_THEN_GROUP, 2, {2, 1, 6}, false));

// The plan a list declared with its use gets is the walk of the walker,
// stop for stop: here a reversion to the list start, and nested repeated
// groups under a scale factor after a literal and a double record break,
// reverting to the outer group and ending inside the inner one.
constexpr ConstantEditList PLANNED_FROM_START{{.values = 5, .records = 3, .width = 13},
                                              {F52, skipRight(3), F52, skipRight(9)}};
constexpr ConstantEditList PLANNED_NESTED{
    {.values = 20, .records = 4, .width = 52},
    {literal("h"), nextRecord(2), groupOpen(2), scaleFactor(-1), F52, groupOpen(3), skipRight(1), fixedPoint(2, 3, 0),
     groupClose(), groupClose()}};
constexpr ConstantEditList PLANNED_NO_VALUES{{.values = 0, .records = 3, .width = 6},
                                             {literal("abc"), nextRecord(2), skipRight(4), literal("de")}};
static_assert(planAgreesWithWalker<PLANNED_FROM_START>());
static_assert(planAgreesWithWalker<PLANNED_NESTED>());
static_assert(planAgreesWithWalker<PLANNED_NO_VALUES>());
// 'h' and two breaks; 20 fields and 9 skips, with a reversion between; the end.
static_assert(WalkPlan<PLANNED_NESTED>::SIZE == 34);

TEST(EditList, MadeAtRunTimeMalformedIsABug) {
  // The copy in a vector moves the check from the compiler to the running test. The empty pattern
  // accepts any message, so only the death itself is tested.
  const std::vector<EditItem> unclosed(std::begin(UNCLOSED), std::end(UNCLOSED));
  EXPECT_DEATH(EditList{unclosed}, "");
  // The counterpart: a check that refused every list would pass the line above, so the deepest
  // legal nesting must still construct.
  const std::vector<EditItem> eightDeep(std::begin(EIGHT_DEEP), std::end(EIGHT_DEEP));
  EXPECT_EQ(EditList{eightDeep}.size(), eightDeep.size());
}

TEST(EditWalker, WalksListsAsTheirStopsSay) {
  // Counts the applications 1 + 1 + 5 + 3 + 1 = 11, so eleven values use the list up exactly and
  // the walk ends without a reversion.
  const std::vector<EditItem> recordList = {F52, F52, fixedPoint(5, 7, 3), fixedPoint(3, 9, 5), fixedPoint(1, 8, 3)};
  // After the last value the walk still passes literals, skips and breaks, up to the next data
  // edit or the list end. With values left at the list end it reverts to the last outermost group,
  // or to the start if there is none. A group without a data edit could never take a value, hence
  // 105 instead of an endless loop. In the nested case one pass takes 2 * 3 = 6 values, so the
  // seventh comes after the reversion.
  const std::vector<WalkCase> cases = {
      {"eleven values fill the record list without reverting",
       recordList,
       {{0, S}, {1, S}, {2, 5, 10}, {60, S}, {61, S}, {62, S}, {63, S}},
       "F5.2@0 F5.2@1 F7.3@2 F7.3@12 F7.3@22 F7.3@32 F7.3@42 F9.5@60 F9.5@61 F9.5@62 F8.3@63 E"},
      {"three values end at the second application of the repeated edit",
       recordList,
       {{0, S}, {1, S}, {2, S}},
       "F5.2@0 F5.2@1 F7.3@2 E"},
      {"no values: literals and breaks run up to the list end",
       {literal("ab"), nextRecord(1), literal("cd")},
       {},
       "'ab' / 'cd' E"},
      {"a list ending in a record break", {literal("x"), nextRecord(1)}, {}, "'x' / E"},
      {"no values end the walk at the first data edit", {literal("a"), F52, literal("b")}, {}, "'a' E"},
      {"without a group the walk reverts to the list start",
       {fixedPoint(1, 3, 0), skipRight(1)},
       {{0, 3}},
       "F3.0@0 X1 R F3.0@1 X1 R F3.0@2 X1 E"},
      {"a group after the data edit clears the mark: 105",
       {fixedPoint(1, 2, 0), groupOpen(1), literal("a"), groupClose()},
       {{0, S}, {1, S}},
       "F2.0@0 'a' !"},
      {"values but no data edit at all: 105", {literal("a")}, {{0, S}}, "'a' !"},
      {"a record break with a count gives that many stops, again after a reversion",
       {nextRecord(3), F52},
       {{0, 2}},
       "/ / / F5.2@0 R / / / F5.2@1 E"},
      {"record breaks inside a repeated group", {groupOpen(2), nextRecord(2), groupClose()}, {}, "/ / / / E"},
      {"nested groups with repeat counts revert to the outer group",
       {skipRight(2), groupOpen(2), literal("a"), groupOpen(3), fixedPoint(1, 1, 0), groupClose(), literal("b"),
        groupClose(), skipRight(9)},
       {{0, 7}},
       "X2 'a' F1.0@0 F1.0@1 F1.0@2 'b' 'a' F1.0@3 F1.0@4 F1.0@5 'b' X9 R 'a' F1.0@6 E"},
      {"the reversion point is the last outermost group met",
       {groupOpen(1), F52, groupClose(), groupOpen(2), literal("x"), F52, groupClose()},
       {{0, 4}},
       "F5.2@0 'x' F5.2@1 'x' F5.2@2 R 'x' F5.2@3 'x' E"},
      {"a repeated data edit stops mid-repeat when values run out", {fixedPoint(5, 4, 1)}, {{0, 2}}, "F4.1@0 F4.1@1 E"},
      {"the scale factor holds across a reversion to the list start",
       {F52, scaleFactor(2), F52},
       {{0, 4}},
       "F5.2@0 F5.2k2@1 R F5.2k2@2 F5.2k2@3 E"},
      {"a scale factor set inside a group holds after it and is set again by the reversion",
       {groupOpen(1), scaleFactor(-1), groupClose(), F52, scaleFactor(0), F52},
       {{0, 3}},
       "F5.2k-1@0 F5.2@1 R F5.2k-1@2 E"},
      {"groups nested eight deep", {std::begin(EIGHT_DEEP), std::end(EIGHT_DEEP)}, {{0, 2}}, "F5.2@0 R F5.2@1 E"},
      {"a character edit is a data edit", {characters(20, 4)}, {{0, S}}, "A4.0@0 E"},
      {"a run of no values supplies nothing", {F52}, {{0, S}, {5, 0, 1}, {7, S}, {9, 0, 1}}, "F5.2@0 R F5.2@7 E"},
      {"groups of control edits alone do not spin through their repeat counts",
       {groupOpen(65535), groupOpen(65535), groupOpen(65535), groupOpen(65535), groupOpen(65535), groupOpen(65535),
        groupOpen(65535), groupOpen(65535), scaleFactor(1), groupClose(), groupClose(), groupClose(), groupClose(),
        groupClose(), groupClose(), groupClose(), groupClose(), literal("z"), F52},
       {{0, S}},
       "'z' F5.2k1@0 E"},
  };
  for (const WalkCase& c : cases) {
    const std::vector<IoItem> items = makeItems(c.items);
    // EXPECT rather than ASSERT, so one failing list does not hide the results of the others.
    EXPECT_EQ(trace(c.list, items), c.expected) << c.name;
  }
}

// The row list of an input table: one block head, then ten fields a line
// under scale factor 3, the group being the reversion point.
TEST(EditWalker, RowListRevertsToItsGroupWithTheScaleFactorKept) {
  // The break stands outside the group and is walked once. The skip and the scale factor stand
  // inside, so every pass meets them again.
  std::vector<EditItem> rowList = {nextRecord(1), groupOpen(1), skipRight(6), scaleFactor(3)};
  for (int i = 0; i < 10; ++i) {
    rowList.push_back(fixedPoint(1, 5, 0));
    rowList.push_back(skipRight(1));
  }
  rowList.push_back(groupClose());
  // 57 values fill five passes of ten and leave seven for a sixth.
  const std::vector<IoItem> items = makeItems({{0, 57}});

  std::string expected = "/";
  int value = 0;
  for (int pass = 1; pass <= 6; ++pass) {
    expected += " X6";
    // The scale factor gives no stop of its own and shows only as k3. The X1 after the very last
    // value is still expected, because the walk ends at the next data edit, not at the value.
    for (int field = 0; field < (pass < 6 ? 10 : 7); ++field) expected += " F5.0k3@" + std::to_string(value++) + " X1";
    expected += pass < 6 ? " R" : " E";
  }
  EXPECT_EQ(trace(rowList, items), expected);
}

TEST(EditWalker, KeepsReturningTheFinalStop) {
  const std::vector<EditItem> endList = {literal("a")};
  // Same list as endList: only the value supplied makes the one walk end normally and the other
  // with 105.
  const std::vector<EditItem> faultList = {literal("a")};
  const std::vector<IoItem> one = makeItems({{0, S}});
  // Both walkers are in use at the same time, so each has its own group stack.
  GroupStack endedGroups;
  GroupStack faultedGroups;
  EditWalker ended(EditList(endList), {}, endedGroups);
  EditWalker faulted(EditList(faultList), one, faultedGroups);
  // This call returns the literal. The first round of the loop below then gets the final stop, and
  // the later rounds check that it repeats.
  for (EditWalker* walker : {&ended, &faulted}) walker->nextStop();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ended.nextStop().kind, WalkStop::Kind::End);
    EXPECT_EQ(faulted.nextStop().kind, WalkStop::Kind::NoDataEdit);
  }
}

}  // namespace
