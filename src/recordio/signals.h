// The handlers that turn interrupt, termination, quit, abort, segmentation
// fault, illegal instruction and floating-point signals into run-time
// diagnostics. Installed once at start-up, before the merge begins.
#pragma once

namespace recordio {

void installSignalHandlers() noexcept;

}  // namespace recordio

namespace recordio {

// True while a signal is being handled: the diagnostic and closing paths
// then avoid anything that may allocate, free or take a lock.
bool handlingSignal() noexcept;

}  // namespace recordio
