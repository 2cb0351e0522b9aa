// SPDX-License-Identifier: MIT
// How a run ends. Every failure of the record I/O layer becomes a RunError
// and goes to raiseRunError, which writes the diagnostic (OS-error line,
// message, traceback) on standard error and, for a severe error, closes all
// units and exits with the error number as status. endRun is the normal end.
// The units lie above this file: the unit table registers how they are
// closed, and whether a signal is being handled is kept here, where both
// the units and the diagnostic ask for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "recordio/run/run_error_messages.h"

namespace recordio {

struct RunError {
  RunErrorNumber number;
  std::int32_t unit = 0;
  std::string_view fileName;  // the unit's full path; empty if none was formed
  std::int32_t osError = 0;   // errno of the failing call, 0 if the layer found the fault
};

// Reports the error. Returns only for error-severity numbers.
void raiseRunError(const RunError& error);

// For the record I/O layer's own failures, which are all severe: reports and
// never returns.
[[noreturn]] void raiseSevereRunError(const RunError& error);

// The normal end: closes every unit and exits with status, printing nothing.
// Also the end after an interrupt or termination report (status 1).
[[noreturn]] void endRun(std::int32_t status);

// The end after a quit or abort report: closes every unit and ends the
// process by the abort signal.
[[noreturn]] void endRunByAbortSignal() noexcept;

// How every way out closes the units. The unit table registers it when it
// creates its first unit; until then there is nothing to close.
using UnitCloser = void (*)() noexcept;
void registerUnitCloser(UnitCloser closer) noexcept;

// True while a signal is being handled: the diagnostic and closing paths
// then avoid anything that may allocate, free or take a lock.
bool handlingSignal() noexcept;

// For the signal handlers: marks the start of one signal's handling. False
// when another is already being handled, and the new one is to be ignored.
bool startHandlingSignal() noexcept;

}  // namespace recordio
