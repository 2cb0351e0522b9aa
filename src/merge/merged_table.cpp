// SPDX-License-Identifier: MIT
// The merged table is 1 + NT * NP write transfers on unit 2: the two header
// lines in one, then one per grid point. The items follow MERGED_RECORD's
// columns, one for each column but for the coefficients, which go as one
// strided run since a point's velocities lie a whole velocity table apart
// in the store. The axis values are copied into locals because an item
// names a value's location and the axes are constants.
#include "merge/merged_table.h"

#include <array>
#include <cstddef>
#include <cstdlib>

#include "merge/grid.h"
#include "merge/merged_record.h"
#include "recordio/transfer/record_output.h"

namespace merge {

namespace {

// One item for each column, but one for all the coefficient columns.
constexpr std::size_t itemCount() {
  std::size_t items = 0;
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    if (MERGED_RECORD[i].source != ColumnSource::Opacity || i == firstOpacityColumn()) ++items;
  }
  return items;
}

inline constexpr std::size_t ITEM_COUNT = itemCount();

// The source of each item, in record order.
constexpr std::array<ColumnSource, ITEM_COUNT> itemSources() {
  std::array<ColumnSource, ITEM_COUNT> sources{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    if (MERGED_RECORD[i].source == ColumnSource::Opacity && i != firstOpacityColumn()) continue;
    sources[n++] = MERGED_RECORD[i].source;
  }
  return sources;
}

inline constexpr std::array<ColumnSource, ITEM_COUNT> ITEM_SOURCES = itemSources();

// Not constexpr: reaching it while the program is built is the build error
// (see below); at run time it cannot be reached.
[[noreturn]] inline void columnSourceWithoutItsCaseInValueOf() noexcept { std::abort(); }

// The location of a value of point (t, p); the axis values and the
// constant are the writer's locals.
struct PointLocals {
  float logT = 0.0f;
  float logP = 0.0f;
  float one = 1.0f;
};

constexpr float* valueOf(ColumnSource source, PointLocals& locals, int t, int p) {
  switch (source) {
    case ColumnSource::LogT:
      return &locals.logT;
    case ColumnSource::LogP:
      return &locals.logP;
    case ColumnSource::Opacity:
      return &AKAP(t, p, 1);
    case ColumnSource::LogNe:
      return &XNE(p);
    case ColumnSource::LogNa:
      return &XNATOM(p);
    case ColumnSource::LogRho:
      return &RHO(p);
    case ColumnSource::ConstantOne:
      return &locals.one;
  }
  columnSourceWithoutItsCaseInValueOf();
}

// Without -Werror a source left out of the switch above is only a warning;
// locating every column while the program is built makes it an error in
// every build, at the call of columnSourceWithoutItsCaseInValueOf.
constexpr bool everyColumnHasAValue() {
  PointLocals locals;
  for (const MergedColumn& column : MERGED_RECORD) valueOf(column.source, locals, 1, 1);
  return true;
}
static_assert(everyColumnHasAValue());

}  // namespace

void writeMergedTable() {
  recordio::writeFormatted(MERGED_UNIT, recordio::PlannedList<TITLE_EDITS>{}, {});
  PointLocals locals;
  std::array<recordio::IoItem, ITEM_COUNT> items{};
  for (std::size_t i = 0; i < ITEM_COUNT; ++i) {
    items[i] = ITEM_SOURCES[i] == ColumnSource::Opacity ? recordio::IoItem::run(nullptr, NV, POINT_STRIDE)
                                                        : recordio::IoItem::scalar(nullptr);
  }
  for (int t = 1; t <= NT; ++t) {
    locals.logT = TABT(t);
    for (int p = 1; p <= NP; ++p) {
      locals.logP = TABP(p);
      for (std::size_t i = 0; i < ITEM_COUNT; ++i) items[i].location = valueOf(ITEM_SOURCES[i], locals, t, p);
      recordio::writeFormatted(MERGED_UNIT, recordio::PlannedList<RECORD_EDITS>{}, items);
    }
  }
}

}  // namespace merge
