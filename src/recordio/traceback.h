// The traceback that follows a diagnostic: a header line and one line per
// active stack frame (module, program counter, routine, line, source),
// composed into a caller's buffer without allocating, so that it can be
// built inside a signal handler.
#pragma once

#include <cstddef>

namespace recordio {

// Makes the first unwinder call, which may allocate, outside any handler.
void primeTraceback() noexcept;

// Appends the traceback to buffer[used..capacity); returns the new length.
std::size_t appendTraceback(char* buffer, std::size_t used, std::size_t capacity) noexcept;

}  // namespace recordio
