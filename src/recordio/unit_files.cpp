/*
 * Gives the unit functions fixed, empty results and keeps no units; asking to connect one aborts
 * the process.
 */
#include "recordio/unit_files.h"
#include <cstdlib>
namespace recordio {
ResolvedPath resolveUnitPath(std::int32_t) { return {}; }
UnitFile& connectUnit(std::int32_t, bool) { std::abort(); }
std::uint16_t closeUnit(UnitFile&) noexcept { return 0; }
void closeAllUnits() noexcept {}
UnitFile* findUnit(std::int32_t) noexcept { return nullptr; }
}
