#include "merge/grid.h"

namespace merge {

constinit OpacityStore AKAP{};
constinit PressureColumn XNE{};
constinit PressureColumn XNATOM{};
constinit PressureColumn RHO{};

}  // namespace merge
