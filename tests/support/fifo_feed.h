// SPDX-License-Identifier: MIT
// Test support: the writing side of a FIFO that the built program reads,
// run from ChildOptions::whileRunning.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// Writes what produce hands out into a FIFO for as long as the program
// reads it, then closes it; kills the program at a deadline.
void feedFifo(const std::string& fifo, pid_t pid, const std::function<std::string_view()>& produce);

// Hands out content once.
std::function<std::string_view()> once(const std::string& content);

}  // namespace testsupport
