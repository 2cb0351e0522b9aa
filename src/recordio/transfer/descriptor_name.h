// SPDX-License-Identifier: MIT
// Which names of files reach one of the process's own descriptors: the
// entry N of /proc/<the process>/fd, however the name is spelt ("/dev/fd/N",
// "/dev/stdout", "/proc/thread-self/fd/N", "/dev//fd/./N", a user's link to
// any of them). Opening such a name does not open the descriptor: the
// kernel reopens whatever the descriptor refers to, so the unit files ask
// here first and decide what the name means.
#pragma once

namespace recordio {

// N when path reaches the process's own descriptor N, -1 for every other
// name (a name that reaches nothing included: the open reports it).
int ownDescriptorNamed(const char* path) noexcept;

}  // namespace recordio
