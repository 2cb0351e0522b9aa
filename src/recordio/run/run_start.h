// SPDX-License-Identifier: MIT
// What the process must be before a run opens anything: descriptors 0, 1
// and 2 taken, so that no unit's file can be one of them; broken pipes and
// the file-size limit turned into write errors; the signal handlers that
// report. The merge driver calls startRun first of all.
#pragma once

namespace recordio {

// Where a standard descriptor that must stay taken is pointed.
inline constexpr const char* NULL_DEVICE = "/dev/null";

void startRun() noexcept;

}  // namespace recordio
