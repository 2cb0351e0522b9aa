// SPDX-License-Identifier: MIT
// The handlers that turn interrupt, termination, quit, abort, segmentation
// fault, illegal instruction and floating-point signals into run-time
// diagnostics, and SIGPIPE and SIGXFSZ ignored so that the writes they
// would end become write errors. Both are set once at start-up, before the
// merge begins.
#pragma once

namespace recordio {

// SIGPIPE and SIGXFSZ ignored; first of all, since any write may meet them.
void ignoreWriteSignals() noexcept;

void installSignalHandlers() noexcept;

}  // namespace recordio
