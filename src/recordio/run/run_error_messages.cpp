// Lookup in the built-in message table. The table is checked when the
// program is built: every number appears once, fits an exit status, and has
// a severity that SEVERITY_PREFIXES knows.
#include "recordio/run/run_error_messages.h"

namespace recordio {
namespace {

consteval bool messageTableIsSound() {
  for (const RunErrorMessage& row : RUN_ERROR_MESSAGES) {
    if (row.number <= 0 || row.number > 255) return false;
    const auto severity = static_cast<std::size_t>(row.severity);
    if (severity >= SEVERITY_PREFIXES.size()) return false;
    int seen = 0;
    for (const RunErrorMessage& other : RUN_ERROR_MESSAGES) seen += other.number == row.number ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(messageTableIsSound(), "each error number once, below 256, with a known severity");

}  // namespace

const RunErrorMessage* findRunErrorMessage(std::uint16_t number) noexcept {
  for (const RunErrorMessage& row : RUN_ERROR_MESSAGES) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

}  // namespace recordio
