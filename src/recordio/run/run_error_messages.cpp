// SPDX-License-Identifier: MIT
// Lookup in the built-in message table. The table is checked when the
// program is built: every RunErrorNumber has exactly one row, every number
// fits an exit status, and every severity is one SEVERITY_PREFIXES knows.
#include "recordio/run/run_error_messages.h"

#include <cstddef>
#include <limits>

namespace recordio {
namespace {

// The enumerators, one case each. -Wswitch holds this switch to the enum,
// so a number added there and not here fails the build by its name,
// whatever warnings the build otherwise treats as errors.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool isNamed(RunErrorNumber number) {
  switch (number) {
    case RunErrorNumber::PermissionDenied:
    case RunErrorNumber::EndOfFileDuringRead:
    case RunErrorNumber::CloseError:
    case RunErrorNumber::FileNotFound:
    case RunErrorNumber::OpenFailure:
    case RunErrorNumber::ErrorDuringWrite:
    case RunErrorNumber::ErrorDuringRead:
    case RunErrorNumber::InsufficientVirtualMemory:
    case RunErrorNumber::NoSuchDevice:
    case RunErrorNumber::FileNameSpecificationError:
    case RunErrorNumber::WriteToReadOnlyFile:
    case RunErrorNumber::InputConversionError:
    case RunErrorNumber::ProcessInterrupted:
    case RunErrorNumber::ProcessAborted:
    case RunErrorNumber::ProcessKilled:
    case RunErrorNumber::ProcessQuit:
    case RunErrorNumber::FileBufferOutOfMemory:
    case RunErrorNumber::NoDataEditForItem:
    case RunErrorNumber::CannotStatFile:
    case RunErrorNumber::CannotAccessWorkingDirectory:
    case RunErrorNumber::SegmentationFault:
    case RunErrorNumber::FloatingPointException:
    case RunErrorNumber::IllegalInstruction:
      return true;
  }
  return false;
}
#pragma GCC diagnostic pop

consteval std::size_t rowsOf(RunErrorNumber number) {
  std::size_t rows = 0;
  for (const RunErrorMessage& row : RUN_ERROR_MESSAGES) rows += row.number == number ? 1 : 0;
  return rows;
}

// Every value of the number's type is tried, so a named number above 255
// is caught as surely as one without its row.
consteval bool everyNumberHasOneRow() {
  for (unsigned value = 0; value <= std::numeric_limits<std::uint16_t>::max(); ++value) {
    const auto number = static_cast<RunErrorNumber>(value);
    if (isNamed(number) && (value > 255 || rowsOf(number) != 1)) return false;
  }
  return true;
}

consteval bool everyRowIsSound() {
  for (const RunErrorMessage& row : RUN_ERROR_MESSAGES) {
    if (!isNamed(row.number)) return false;
    if (static_cast<std::size_t>(row.severity) >= SEVERITY_PREFIXES.size()) return false;
  }
  return true;
}

static_assert(everyNumberHasOneRow(),
              "each RunErrorNumber needs exactly one row in RUN_ERROR_MESSAGES, and a value below 256");
static_assert(everyRowIsSound(), "each row of RUN_ERROR_MESSAGES names a RunErrorNumber and a known severity");

}  // namespace

const RunErrorMessage* findRunErrorMessage(RunErrorNumber number) noexcept {
  for (const RunErrorMessage& row : RUN_ERROR_MESSAGES) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

}  // namespace recordio
