// SPDX-License-Identifier: MIT
// The merged table's record, described once: for each column its heading in
// the column-header line, its width and decimals, and where its value comes
// from. The writer's edit list and its declared use, the writer's items and
// the check of the header line are all computed from MERGED_RECORD, so a
// column changed here changes all of them, and a change they cannot follow
// stops the build with a static_assert that says what else to change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "merge/grid.h"

namespace merge {

enum class ColumnSource : std::uint8_t {
  LogT,        // TABT(t)
  LogP,        // TABP(p)
  Opacity,     // AKAP(t, p, v): the k-th such column is velocity table k
  LogNe,       // XNE(p)
  LogNa,       // XNATOM(p)
  LogRho,      // RHO(p)
  ConstantOne  // 1.0
};

struct MergedColumn {
  std::string_view heading;  // as it stands in COLUMN_HEADER, over the column
  std::int32_t width;
  std::uint8_t decimals;
  ColumnSource source;
};

inline constexpr std::string_view MERGED_TITLE = " ROSSELAND MASS ABSORPTION COEFFICIENTS";

// Kept as written rather than laid out from the headings: the headings do
// not all stand at the right of their columns.
inline constexpr std::string_view COLUMN_HEADER =
    " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1";

inline constexpr MergedColumn MERGED_RECORD[] = {
    {"logT", 5, 2, ColumnSource::LogT},
    {"logP", 5, 2, ColumnSource::LogP},
    {"0km/s", 7, 3, ColumnSource::Opacity},
    {"1km/s", 7, 3, ColumnSource::Opacity},
    {"2km/s", 7, 3, ColumnSource::Opacity},
    {"4km/s", 7, 3, ColumnSource::Opacity},
    {"8km/s", 7, 3, ColumnSource::Opacity},
    {"log Ne", 9, 5, ColumnSource::LogNe},
    {"log Na", 9, 5, ColumnSource::LogNa},
    {"log rho", 9, 5, ColumnSource::LogRho},
    {"IPloCM-1", 8, 3, ColumnSource::ConstantOne},
};

inline constexpr std::size_t MERGED_COLUMNS = std::size(MERGED_RECORD);

// The first column (from 1) of column i (from 0).
constexpr std::int32_t firstColumn(std::size_t i) {
  std::int32_t first = 1;
  for (std::size_t j = 0; j < i; ++j) first += MERGED_RECORD[j].width;
  return first;
}

inline constexpr std::int32_t MERGED_RECORD_WIDTH = firstColumn(MERGED_COLUMNS) - 1;

// Column i's part of the header line holds its heading and blanks only.
constexpr bool headingInsideColumn(std::size_t i) {
  const std::size_t first = static_cast<std::size_t>(firstColumn(i) - 1);
  if (first > COLUMN_HEADER.size()) return false;
  std::string_view span = COLUMN_HEADER.substr(first, static_cast<std::size_t>(MERGED_RECORD[i].width));
  while (!span.empty() && span.front() == ' ') span.remove_prefix(1);
  while (!span.empty() && span.back() == ' ') span.remove_suffix(1);
  return span == MERGED_RECORD[i].heading;
}

constexpr bool everyHeadingInsideItsColumn() {
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    if (!headingInsideColumn(i)) return false;
  }
  return true;
}

// Where the coefficient columns start, and whether they stand side by side:
// the writer hands a point's NV coefficients over as one strided run.
constexpr std::size_t firstOpacityColumn() {
  std::size_t i = 0;
  while (i < MERGED_COLUMNS && MERGED_RECORD[i].source != ColumnSource::Opacity) ++i;
  return i;
}

constexpr bool opacityColumnsSideBySide(std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < MERGED_COLUMNS; ++i) {
    const bool opacity = MERGED_RECORD[i].source == ColumnSource::Opacity;
    if (opacity && i != firstOpacityColumn() + seen) return false;
    if (opacity) ++seen;
  }
  return seen == count;
}

// The heading of the coefficient column of velocity table v: its speed and "km/s".
constexpr bool opacityHeadingNamesItsSpeed(int v) {
  const std::string_view heading = MERGED_RECORD[firstOpacityColumn() + static_cast<std::size_t>(v - 1)].heading;
  if (!heading.ends_with("km/s")) return false;
  std::string_view digits = heading.substr(0, heading.size() - 4);
  int speed = 0;
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    speed = speed * 10 + (c - '0');
  }
  return speed == VELOCITIES_KMS[v - 1];
}

constexpr bool everyOpacityHeadingNamesItsSpeed() {
  // Where the columns or the speeds are missing, their own check speaks.
  if (!opacityColumnsSideBySide(std::size_t{NV}) || std::size(VELOCITIES_KMS) != std::size_t{NV}) return true;
  for (int v = 1; v <= NV; ++v) {
    if (!opacityHeadingNamesItsSpeed(v)) return false;
  }
  return true;
}

static_assert(opacityColumnsSideBySide(std::size_t{NV}),
              "MERGED_RECORD needs one coefficient column (ColumnSource::Opacity) for each of the NV velocity "
              "tables, side by side in table order; a new one also needs its heading in COLUMN_HEADER");
static_assert(everyOpacityHeadingNamesItsSpeed(),
              "the heading of coefficient column v is VELOCITIES_KMS[v - 1] followed by km/s (grid.h)");
static_assert(static_cast<std::int32_t>(COLUMN_HEADER.size()) == MERGED_RECORD_WIDTH,
              "COLUMN_HEADER must span the record exactly: widen or narrow it with the columns of MERGED_RECORD");
static_assert(everyHeadingInsideItsColumn(),
              "each heading of COLUMN_HEADER must stand, between blanks only, over its own column of "
              "MERGED_RECORD: move the heading or change the column");

}  // namespace merge
