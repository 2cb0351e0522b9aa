/*
 * Finds a diagnostic's table row by linear scan, so rows need no sorting: 78 precedes 76.
 */
#include "recordio/run_error_messages.h"

namespace recordio {

const RunErrorMessage* findRunErrorMessage(std::uint16_t number) noexcept {
  for (const RunErrorMessage& row : RUN_ERROR_MESSAGES) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

}  // namespace recordio
