// SPDX-License-Identifier: MIT
// The handlers that turn interrupt, termination, quit, abort, segmentation
// fault, illegal instruction and floating-point signals into run-time
// diagnostics, and SIGPIPE and SIGXFSZ ignored so that the writes they
// would end become write errors. Both are set once at start-up, before the
// merge begins.
#pragma once

#include <csignal>

namespace recordio {

// SIGPIPE and SIGXFSZ ignored; first of all, since any write may meet them.
void ignoreWriteSignals() noexcept;

void installSignalHandlers() noexcept;

// Every signal that installSignalHandlers gives a handler.
sigset_t reportedSignals() noexcept;

// The signals sent to end a run from outside: interrupt, termination and
// quit, which are reported, and the hang-up, which ends the process
// without a word.
sigset_t stoppingSignals() noexcept;

// Holds signals back for its lifetime, then restores the mask it found: a
// signal that arrived meanwhile is delivered at that moment, as it would
// have been before.
class HeldSignals {
 public:
  explicit HeldSignals(const sigset_t& signals) noexcept { sigprocmask(SIG_BLOCK, &signals, &saved_); }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t saved_{};
};

}  // namespace recordio
