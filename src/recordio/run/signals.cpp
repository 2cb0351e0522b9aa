// SPDX-License-Identifier: MIT
// Signals become run-time diagnostics. Each handled signal has one row below:
// its error number, what stands in for the file name, and how the run ends
// after the report. Interrupt and termination are error-severity reports, so
// raiseRunError returns and the handler closes the units and exits with 1;
// quit and abort close the units and end by the abort signal; the fault
// signals are severe, so raiseRunError itself closes the units and exits
// with their number.
//
// A write to a pipe whose reader has gone, or past the file-size limit,
// would end the process by SIGPIPE or SIGXFSZ with no word said. Both are
// ignored, so that the write fails (EPIPE, EFBIG) and is reported as the
// write error it is, with its number as the status.
//
// While one signal is handled, every other handled signal is blocked, and
// the process ends before they could be delivered: a signal during a
// signal's handling is ignored. A fault inside the handler finds its own
// signal blocked, which makes the kernel end the process at once rather than
// loop. The handlers run on an alternate stack so that a stack overflow can
// still be reported.
#include "recordio/run/signals.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/run/traceback.h"

namespace recordio {
namespace {

enum class Ending { StatusOne, ErrorNumber, AbortSignal };

struct SignalReport {
  int signal;
  RunErrorNumber number;
  const char* detail;  // in place of the file name
  Ending ending;
  bool onlyIfNotIgnored;
  bool sentToStop;  // sent from outside to end the run, not raised by a fault
};

constexpr SignalReport SIGNAL_REPORTS[] = {
    {SIGINT, RunErrorNumber::ProcessInterrupted, "", Ending::StatusOne, true, true},
    {SIGQUIT, RunErrorNumber::ProcessQuit, "", Ending::AbortSignal, true, true},
    {SIGTERM, RunErrorNumber::ProcessKilled, "", Ending::StatusOne, false, true},
    {SIGABRT, RunErrorNumber::ProcessAborted, "", Ending::AbortSignal, false, false},
    {SIGSEGV, RunErrorNumber::SegmentationFault, SEGMENTATION_FAULT_DETAIL, Ending::ErrorNumber, false, false},
    {SIGILL, RunErrorNumber::IllegalInstruction, ILLEGAL_INSTRUCTION_DETAIL, Ending::ErrorNumber, false, false},
    {SIGFPE, RunErrorNumber::FloatingPointException, FLOATING_POINT_DETAIL, Ending::ErrorNumber, false, false},
};

alignas(16) char alternateStack[64 * 1024];

void onSignal(int signal) {
  // abort() unblocks its own signal, so the mask alone does not cover it.
  if (!startHandlingSignal()) return;
  const SignalReport* report = nullptr;
  for (const SignalReport& row : SIGNAL_REPORTS) {
    if (row.signal == signal) report = &row;
  }
  if (report == nullptr) return;
  // A severe report ends the run itself; the others end it here.
  raiseRunError(RunError{.number = report->number, .unit = 0, .fileName = report->detail, .osError = 0});
  if (report->ending == Ending::AbortSignal) endRunByAbortSignal();
  endRun(report->ending == Ending::StatusOne ? 1 : errorNumberValue(report->number));
}

}  // namespace

void ignoreWriteSignals() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void installSignalHandlers() noexcept {
  primeTraceback();

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_ONSTACK;
  action.sa_mask = reportedSignals();

  for (const SignalReport& row : SIGNAL_REPORTS) {
    if (row.onlyIfNotIgnored) {
      struct sigaction current {};
      if (sigaction(row.signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    }
    sigaction(row.signal, &action, nullptr);
  }
}

sigset_t reportedSignals() noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  for (const SignalReport& row : SIGNAL_REPORTS) sigaddset(&signals, row.signal);
  return signals;
}

sigset_t stoppingSignals() noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  for (const SignalReport& row : SIGNAL_REPORTS) {
    if (row.sentToStop) sigaddset(&signals, row.signal);
  }
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace recordio
