// SPDX-License-Identifier: MIT
// The source position of a program counter in the executable, for the
// traceback: one level for each call that the compiler inlined at that
// address, innermost first, then the routine that holds it. The positions
// come from the program's own debugging information, read through the
// toolchain's libbacktrace on the first question (never at start-up, so a
// run that ends well never pays for it). Where the program carries no such
// information, cannot read it, or was built without the library, there are
// no levels.
#pragma once

#include <cstdint>
#include <string_view>

namespace recordio {

struct SourceLevel {
  std::string_view symbol;  // the level's routine, mangled as linked; empty when not named
  std::string_view file;    // the source file's path; empty when not known
  int line = 0;             // 0 when not known
};

// Receives one level; the level's texts are valid during the call only.
using SourceLevelVisitor = void (*)(void* context, const SourceLevel& level) noexcept;

// Calls visit for each level at address (the instruction itself, not a
// return address), innermost first; returns the number of levels. Makes
// only plain system calls into memory of its own (no heap, no stdio), so it
// may be used inside a signal handler, but it is not reentrant.
int visitSourceLevels(std::uintptr_t address, SourceLevelVisitor visit, void* context) noexcept;

}  // namespace recordio
