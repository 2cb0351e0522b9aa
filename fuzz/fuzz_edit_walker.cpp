// SPDX-License-Identifier: MIT
// The edit-list walk over arbitrary well-formed edit lists (groups nested up
// to eight deep, repeat counts, record breaks, skips, scale factors, data
// edits, literals) and arbitrary item lists (scalars and strided runs),
// checked stop by stop against a plain recursive interpreter of the same
// walk. The interpreter walks a group that holds nothing that stops the walk
// once, whatever its repeat count: further passes could only set the same
// scale factor and clear the same data-edit mark again.
//
// Every walk must end: the stops are bounded by (values + 1) * (stops of one
// full pass over the list + 1), since each reversion consumes a value, and
// the target fails when the walker goes past that bound. Inputs whose bound
// is too large to walk quickly are skipped; a walker that spins without
// returning a stop shows up as a libFuzzer timeout.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/edit_walker.h"

namespace {

using recordio::EditItem;
using recordio::EditKind;
using recordio::IoItem;
using recordio::WalkStop;

constexpr std::size_t MAX_LIST_ITEMS = 96;
constexpr std::size_t MAX_IO_ITEMS = 24;
constexpr std::int32_t MAX_RUN_COUNT = 80;
constexpr std::uint64_t MAX_STOPS = 200000;
constexpr std::string_view LITERAL_TEXTS[] = {"", "x", " ROSSELAND", "IPloCM-1"};

float store[MAX_IO_ITEMS * MAX_RUN_COUNT * 4];

std::int32_t smallOrLarge(FuzzedDataProvider& in, std::int32_t large) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 224) return 1 + pick % 4;
  return in.ConsumeIntegralInRange<std::int32_t>(1, large);
}

void buildItems(FuzzedDataProvider& in, std::vector<EditItem>& list, int depth) {
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count && list.size() + 2 < MAX_LIST_ITEMS; ++i) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
        if (depth < recordio::MAX_GROUP_DEPTH) {
          list.push_back(recordio::groupOpen(static_cast<std::uint16_t>(smallOrLarge(in, 65535))));
          buildItems(in, list, depth + 1);
          list.push_back(recordio::groupClose());
        }
        break;
      case 1:
        list.push_back(recordio::nextRecord(static_cast<std::uint16_t>(smallOrLarge(in, 65535))));
        break;
      case 2:
        list.push_back(recordio::skipRight(smallOrLarge(in, 1 << 30)));
        break;
      case 3:
        list.push_back(recordio::scaleFactor(in.ConsumeIntegral<std::int8_t>()));
        break;
      case 4:
      case 5:
        list.push_back(recordio::fixedPoint(smallOrLarge(in, 1 << 30), smallOrLarge(in, 1 << 30),
                                            in.ConsumeIntegral<std::uint8_t>()));
        break;
      case 6:
        list.push_back(recordio::characters(smallOrLarge(in, 1 << 30), smallOrLarge(in, 1 << 30)));
        break;
      default:
        list.push_back(recordio::literal(LITERAL_TEXTS[in.ConsumeIntegralInRange<std::size_t>(0, 3)]));
    }
  }
}

std::vector<IoItem> buildIoItems(FuzzedDataProvider& in, std::vector<float*>& values) {
  std::vector<IoItem> items;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, MAX_IO_ITEMS);
  std::size_t next = 0;  // each item gets its own stretch of the store
  for (std::size_t i = 0; i < count; ++i) {
    float* base = store + next;
    if (in.ConsumeBool()) {
      items.push_back(IoItem::scalar(base));
      values.push_back(base);
      next += 1;
      continue;
    }
    const std::int32_t n = in.ConsumeIntegralInRange<std::int32_t>(1, MAX_RUN_COUNT);
    const std::ptrdiff_t stride = in.ConsumeIntegralInRange<std::ptrdiff_t>(0, 3);
    items.push_back(IoItem::run(base, n, stride));
    for (std::int32_t e = 0; e < n; ++e) values.push_back(base + e * stride);
    next += static_cast<std::size_t>(MAX_RUN_COUNT) * 4;
  }
  return items;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > MAX_STOPS || b > MAX_STOPS ? MAX_STOPS + 1 : a + b;
}
std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > (MAX_STOPS + 1) / b ? MAX_STOPS + 1 : a * b;
}

// The list as a tree: a group holds the positions of its inner items.
struct Node {
  std::size_t position;  // of the item in the list (the GroupOpen for a group)
  std::vector<Node> inner;
  bool stops = false;           // something inside can stop the walk
  bool data = false;            // a data edit inside, met on every pass
  std::uint64_t passStops = 0;  // stops of one walk over this node, at most
};

// A data edit stops at most once per value and once more to end the walk,
// and a group with one inside makes at most as many passes.
std::vector<Node> parse(const std::vector<EditItem>& list, std::size_t& position, std::uint64_t values) {
  std::vector<Node> nodes;
  while (position < list.size()) {
    const EditItem& item = list[position];
    if (item.kind == EditKind::GroupClose) return nodes;
    Node node{position, {}, false, false, 0};
    ++position;
    switch (item.kind) {
      case EditKind::GroupOpen: {
        node.inner = parse(list, position, values);
        ++position;  // its GroupClose
        std::uint64_t inner = 0;
        for (const Node& child : node.inner) {
          node.stops = node.stops || child.stops;
          node.data = node.data || child.data;
          inner = saturatingAdd(inner, child.passStops);
        }
        std::uint64_t passes = static_cast<std::uint64_t>(item.repeat);
        if (node.data) passes = std::min(passes, values + 1);
        node.passStops = node.stops ? saturatingMultiply(inner, passes) : 0;
        break;
      }
      case EditKind::ScaleFactor:
        break;
      case EditKind::NextRecord:
        node.stops = true;
        node.passStops = static_cast<std::uint64_t>(item.repeat);
        break;
      case EditKind::FixedPoint:
      case EditKind::Characters:
        node.stops = true;
        node.data = true;
        node.passStops = std::min(static_cast<std::uint64_t>(item.repeat), values + 1);
        break;
      default:
        node.stops = true;
        node.passStops = 1;
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The walk as the rules state it, recursive and without shortcuts but the
// one for stop-less groups.
class ReferenceWalk {
 public:
  ReferenceWalk(const std::vector<EditItem>& list, const std::vector<Node>& top, const std::vector<float*>& values)
      : list_(list), top_(top), values_(values) {}

  std::vector<WalkStop> run(std::uint64_t limit) {
    limit_ = limit;
    std::size_t from = 0;
    for (;;) {
      mark_ = false;  // the list start, or the GroupOpen walked next
      for (std::size_t i = from; i < top_.size() && !over_; ++i) {
        if (list_[top_[i].position].kind == EditKind::GroupOpen) reversion_ = i;
        walk(top_[i]);
      }
      if (over_) return stops_;
      if (next_ == values_.size()) {
        emit(stopOf(WalkStop::Kind::End));
        return stops_;
      }
      if (!mark_) {
        emit(stopOf(WalkStop::Kind::NoDataEdit));
        return stops_;
      }
      emit(stopOf(WalkStop::Kind::Revert));
      if (over_) return stops_;
      from = reversion_;
    }
  }

 private:
  static WalkStop stopOf(WalkStop::Kind kind) {
    WalkStop stop;
    stop.kind = kind;
    return stop;
  }

  void emit(const WalkStop& stop) {
    stops_.push_back(stop);
    if (stop.kind == WalkStop::Kind::End || stop.kind == WalkStop::Kind::NoDataEdit || stops_.size() > limit_) {
      over_ = true;
    }
  }

  void walk(const Node& node) {
    const EditItem& item = list_[node.position];
    switch (item.kind) {
      case EditKind::GroupOpen: {
        const std::int32_t passes = node.stops ? item.repeat : 1;
        mark_ = false;
        for (std::int32_t pass = 0; pass < passes && !over_; ++pass) {
          for (const Node& child : node.inner) {
            if (over_) return;
            walk(child);
          }
        }
        return;
      }
      case EditKind::ScaleFactor:
        scale_ = item.scale;
        return;
      case EditKind::SkipRight: {
        WalkStop stop = stopOf(WalkStop::Kind::SkipRight);
        stop.edit = &item;
        emit(stop);
        return;
      }
      case EditKind::Literal: {
        WalkStop stop = stopOf(WalkStop::Kind::Literal);
        stop.edit = &item;
        emit(stop);
        return;
      }
      case EditKind::NextRecord:
        for (std::int32_t i = 0; i < item.repeat && !over_; ++i) emit(stopOf(WalkStop::Kind::NextRecord));
        return;
      case EditKind::FixedPoint:
      case EditKind::Characters:
        for (std::int32_t i = 0; i < item.repeat && !over_; ++i) {
          if (next_ == values_.size()) {
            emit(stopOf(WalkStop::Kind::End));
            return;
          }
          mark_ = true;
          WalkStop stop = stopOf(WalkStop::Kind::Data);
          stop.edit = &item;
          stop.value = values_[next_++];
          stop.scale = scale_;
          emit(stop);
        }
        return;
      case EditKind::GroupClose:
        std::abort();  // parse() never makes a node of one
    }
  }

  const std::vector<EditItem>& list_;
  const std::vector<Node>& top_;
  const std::vector<float*>& values_;
  std::vector<WalkStop> stops_;
  std::uint64_t limit_ = 0;
  std::size_t next_ = 0;
  std::size_t reversion_ = 0;  // index into top_
  bool mark_ = false;
  bool over_ = false;
  std::int8_t scale_ = 0;
};

bool sameStop(const WalkStop& a, const WalkStop& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case WalkStop::Kind::Data:
      return a.edit == b.edit && a.value == b.value && a.scale == b.scale;
    case WalkStop::Kind::Literal:
    case WalkStop::Kind::SkipRight:
      return a.edit == b.edit;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<EditItem> list;
  list.reserve(MAX_LIST_ITEMS);
  while (in.remaining_bytes() > 0 && list.size() + 2 < MAX_LIST_ITEMS && in.ConsumeBool()) buildItems(in, list, 0);
  const recordio::EditList checked(list);  // aborts unless well formed
  std::vector<float*> values;
  const std::vector<IoItem> items = buildIoItems(in, values);

  std::size_t position = 0;
  const std::vector<Node> top = parse(list, position, values.size());
  if (position != list.size()) std::abort();
  std::uint64_t passStops = 0;
  for (const Node& node : top) passStops = saturatingAdd(passStops, node.passStops);
  const std::uint64_t bound = saturatingMultiply(values.size() + 1, passStops + 1);
  if (bound > MAX_STOPS) return 0;

  const std::vector<WalkStop> want = ReferenceWalk(list, top, values).run(bound);
  // The rules themselves must end a walk within the bound.
  if (want.size() > bound) std::abort();
  const WalkStop::Kind last = want.back().kind;
  if (last != WalkStop::Kind::End && last != WalkStop::Kind::NoDataEdit) std::abort();

  recordio::GroupStack groups;
  recordio::EditWalker walker(checked, items, groups);
  std::size_t handedOut = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const WalkStop stop = walker.nextStop();
    if (!sameStop(stop, want[i])) std::abort();
    if (stop.kind == WalkStop::Kind::Data && stop.value != values[handedOut++]) std::abort();
  }
  // End comes only once every value is handed out, NoDataEdit only with one
  // left, and the walker stays at its last stop.
  if ((last == WalkStop::Kind::End) != (handedOut == values.size())) std::abort();
  for (int i = 0; i < 3; ++i) {
    if (walker.nextStop().kind != last) std::abort();
  }
  return 0;
}
