// SPDX-License-Identifier: MIT
// The traceback that follows a diagnostic: a header line and one line per
// active stack frame and inlined call (module, program counter, routine,
// line, source), composed into a caller's buffer without allocating, so that
// it can be built inside a signal handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace recordio {

// Makes the first unwinder call, which may allocate, outside any handler.
void primeTraceback() noexcept;

// Appends the traceback to buffer[used..capacity) and returns the new
// length; progress, where given, holds the length of the complete lines so
// far at every moment. A traceback asked for while one is being built (by a
// signal's report) appends nothing. A fault while it is built ends it after
// the last complete line.
std::size_t appendTraceback(char* buffer, std::size_t used, std::size_t capacity,
                            volatile std::size_t* progress = nullptr) noexcept;

// For tests: called as each stack frame is reached, with the number of
// frames before it, so that a test can interrupt or break the traceback at
// a chosen point. Null in the program.
extern void (*tracebackProbe)(int frame) noexcept;

// The routine column's text for a symbol: the unqualified name of a mangled
// C++ routine ("~" before a destructor's), or the symbol as it stands when
// its shape is not understood. Writes at most capacity bytes; returns the
// length written.
std::size_t readableRoutineName(std::string_view symbol, char* out, std::size_t capacity) noexcept;

}  // namespace recordio
