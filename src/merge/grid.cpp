// SPDX-License-Identifier: MIT
// The store and the three per-pressure columns are constant-initialised
// static storage: zero from the start, no constructor runs before main.
#include "merge/grid.h"

namespace merge {

constinit OpacityStore AKAP{};
constinit PressureColumn XNE{};
constinit PressureColumn XNATOM{};
constinit PressureColumn RHO{};

}  // namespace merge
