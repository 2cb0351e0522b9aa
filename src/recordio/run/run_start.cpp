// SPDX-License-Identifier: MIT
// A process may start with standard input, output or error closed (a job
// runner, "2>&-"). The next open would then hand out such a descriptor to a
// unit, and since tables are opened for reading and writing, a diagnostic
// written to "standard error" would land in a table. Each closed one is
// therefore opened onto /dev/null before anything else, where whatever is
// written to it goes nowhere.
#include "recordio/run/run_start.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/run/signals.h"

namespace recordio {
namespace {

// An open returns the lowest free descriptor, and every lower one is open
// by then, so each open lands on the descriptor it is meant for.
void takeStandardDescriptors() noexcept {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (osCalls.fcntl(standard, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    // Close-on-exec has no meaning for a process that execs nothing, and
    // the open is the layer's one way to open.
    if (openRobustly(NULL_DEVICE, O_RDWR) < 0) {
      // Nothing has been opened yet: the run ends before any unit could
      // take the free descriptor.
      raiseSevereRunError({RunErrorNumber::OpenFailure, 0, NULL_DEVICE, errno});
    }
  }
}

}  // namespace

void startRun() noexcept {
  // Before anything can be written: the start-up diagnostic too may go to a
  // pipe whose reader has gone.
  ignoreWriteSignals();
  takeStandardDescriptors();
  installSignalHandlers();
}

}  // namespace recordio
