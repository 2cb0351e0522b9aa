// SPDX-License-Identifier: MIT
// The fixed grid of the opacity tables and the store they are read into.
// TABT (57 log T values) and TABP (42 log P values) are built into the
// program; AKAP holds the NV velocity tables, t fastest, then p, then v,
// so one pressure row is NT contiguous values and the velocities of one
// grid point lie NT * NP values apart. All indices run from 1.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

namespace merge {

inline constexpr int NT = 57;  // log T values
inline constexpr int NP = 42;  // log P values
inline constexpr int NV = 5;   // velocity tables

// The microturbulent velocity of each table, in table order.
inline constexpr int VELOCITIES_KMS[] = {0, 1, 2, 4, 8};
static_assert(std::size(VELOCITIES_KMS) == std::size_t{NV},
              "each of the NV velocity tables needs its speed in VELOCITIES_KMS, its coefficient column in "
              "MERGED_RECORD and that column's heading in COLUMN_HEADER (merged_record.h); table v is read from "
              "unit 10 + v, and the man page and the README name the input units and their files");

inline constexpr std::ptrdiff_t POINT_STRIDE = std::ptrdiff_t{NT} * NP;  // from AKAP(t,p,v) to AKAP(t,p,v+1)

template <std::size_t N>
struct GridAxis {
  std::array<float, N> values;
  constexpr float operator()(int i) const { return values[static_cast<std::size_t>(i - 1)]; }
};

inline constexpr GridAxis<NT> TABT{{
    3.30f, 3.32f, 3.34f, 3.36f, 3.38f, 3.40f, 3.42f, 3.44f, 3.46f, 3.48f, 3.50f, 3.52f, 3.54f, 3.56f, 3.58f,
    3.60f, 3.62f, 3.64f, 3.66f, 3.68f, 3.70f, 3.73f, 3.76f, 3.79f, 3.82f, 3.85f, 3.88f, 3.91f, 3.94f, 3.97f,
    4.00f, 4.05f, 4.10f, 4.15f, 4.20f, 4.25f, 4.30f, 4.35f, 4.40f, 4.45f, 4.50f, 4.55f, 4.60f, 4.65f, 4.70f,
    4.75f, 4.80f, 4.85f, 4.90f, 4.95f, 5.00f, 5.05f, 5.10f, 5.15f, 5.20f, 5.25f, 5.30f,
}};

inline constexpr GridAxis<NP> TABP{{
    -4.00f, -3.50f, -3.00f, -2.50f, -2.00f, -1.50f, -1.00f, -0.50f, 0.00f, 0.50f, 1.00f, 1.25f, 1.50f, 1.75f,
    2.00f,  2.25f,  2.50f,  2.75f,  3.00f,  3.20f,  3.40f,  3.60f,  3.80f, 4.00f, 4.20f, 4.40f, 4.60f, 4.80f,
    5.00f,  5.20f,  5.40f,  5.60f,  5.80f,  6.00f,  6.25f,  6.50f,  6.75f, 7.00f, 7.25f, 7.50f, 7.75f, 8.00f,
}};

struct OpacityStore {
  float values[NV][NP][NT];
  constexpr float& operator()(int t, int p, int v) { return values[v - 1][p - 1][t - 1]; }
};

struct PressureColumn {
  float values[NP];
  constexpr float& operator()(int p) { return values[p - 1]; }
};

// Zero-initialised static storage; filled only by the input table reader.
extern OpacityStore AKAP;
// Printed as log Ne, log Na and log rho; nothing in the run assigns them.
extern PressureColumn XNE;
extern PressureColumn XNATOM;
extern PressureColumn RHO;

}  // namespace merge
