// SPDX-License-Identifier: MIT
// The reader is the toolchain's libbacktrace, configured to take its memory
// with mmap rather than malloc, which is what lets it run in a signal
// handler; an inlining-aware reader of line tables is not something to
// write again. Its state is made by the first question and kept for the
// rest of the process, as the library requires.
//
// The file it reads is /proc/self/exe, the image actually running: the name
// the program was started by may since have been removed or given to
// another file.
#include "recordio/run/source_lines.h"

#if OPACITY_SOURCE_LINES
#include <backtrace-supported.h>
#include <backtrace.h>
#include <csignal>

static_assert(BACKTRACE_USES_MALLOC == 0, "the traceback is built in signal handlers, where malloc may not be called");
#endif

namespace recordio {

#if OPACITY_SOURCE_LINES
namespace {

backtrace_state* state = nullptr;
volatile std::sig_atomic_t stateFailed = 0;

// The reader's complaints (no debugging information, a file it cannot open
// or parse) all mean the same here: no levels.
void ignoreComplaint(void*, const char*, int) {}

struct Visit {
  SourceLevelVisitor visit;
  void* context;
  int levels;
};

int onLevel(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  Visit& visit = *static_cast<Visit*>(data);
  // Without line tables the reader still offers the symbol table's name,
  // which is no source position at all.
  if ((file == nullptr || *file == '\0') && line <= 0) return 0;
  SourceLevel level;
  if (function != nullptr) level.symbol = function;
  if (file != nullptr) level.file = file;
  level.line = line > 0 ? line : 0;
  visit.visit(visit.context, level);
  ++visit.levels;
  return 0;
}

}  // namespace

int visitSourceLevels(std::uintptr_t address, SourceLevelVisitor visit, void* context) noexcept {
  if (stateFailed) return 0;
  if (state == nullptr) {
    state = backtrace_create_state("/proc/self/exe", 0, ignoreComplaint, nullptr);
    if (state == nullptr) {
      stateFailed = 1;
      return 0;
    }
  }
  Visit levels{visit, context, 0};
  backtrace_pcinfo(state, address, onLevel, ignoreComplaint, &levels);
  return levels.levels;
}

#else

int visitSourceLevels(std::uintptr_t, SourceLevelVisitor, void*) noexcept { return 0; }

#endif

}  // namespace recordio
