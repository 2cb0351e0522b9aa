// The traceback is built where the diagnostic is composed, which may be inside
// a signal handler that interrupted malloc or stdio. So nothing here
// allocates, takes a stdio lock or formats through printf: the frames come
// from the unwinder one at a time, their module and routine from dladdr, and
// each line is laid out by hand in a stack array before it is copied into
// the caller's block. The unwinder's first call may set up caches on the heap,
// which is why primeTraceback makes that call at start-up.
//
// The program reads no debugging information, so the line and source
// columns always say "Unknown"; routine names come from the dynamic symbol
// table, which the executable is linked to carry.
#include "recordio/traceback.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <unwind.h>

namespace recordio {
namespace {

constexpr std::string_view HEADER =
    "Image              PC                Routine            Line        Source             \n";
static_assert(HEADER.size() == 87 + 1);

constexpr std::string_view UNKNOWN = "Unknown";
constexpr std::size_t NAME_WIDTH = 17;
constexpr std::size_t LINE_WIDTH = 10;
constexpr int MAX_FRAMES = 128;

// Set while a traceback is being built: a diagnostic raised meanwhile (by a
// signal arriving in the unwinder) must not walk the stack a second time.
volatile std::sig_atomic_t building = 0;

// One frame line, laid out left to right; never longer than its array.
struct LineSink {
  char text[128];
  std::size_t length = 0;

  void put(char c) noexcept {
    if (length < sizeof text) text[length++] = c;
  }
  void put(std::string_view s) noexcept {
    for (char c : s) put(c);
  }
  void putLeft(std::string_view s, std::size_t width) noexcept {
    if (s.size() > width) s = s.substr(0, width);
    put(s);
    for (std::size_t i = s.size(); i < width; ++i) put(' ');
  }
  void putRight(std::string_view s, std::size_t width) noexcept {
    if (s.size() > width) s = s.substr(0, width);
    for (std::size_t i = s.size(); i < width; ++i) put(' ');
    put(s);
  }
  void putHex16(std::uintptr_t value) noexcept {
    for (int shift = 60; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
};

std::string_view baseName(const char* path) noexcept {
  if (path == nullptr || *path == '\0') return UNKNOWN;
  const char* slash = std::strrchr(path, '/');
  std::string_view name = slash ? slash + 1 : path;
  return name.empty() ? UNKNOWN : name;
}

struct RoutineName {
  std::string_view name;
  bool destructor = false;
};

// Reads <length><identifier> at symbol[at]; returns the identifier and moves
// at past it, or an empty view when the text is not one.
std::string_view sourceName(std::string_view symbol, std::size_t& at) noexcept {
  std::size_t length = 0;
  std::size_t i = at;
  while (i < symbol.size() && symbol[i] >= '0' && symbol[i] <= '9' && length < 4096) {
    length = length * 10 + static_cast<std::size_t>(symbol[i] - '0');
    ++i;
  }
  if (i == at || length == 0 || length > symbol.size() - i) return {};
  at = i + length;
  return symbol.substr(i, length);
}

// The readable, unqualified name of a mangled routine: the last identifier of
// its name, "~" before it for a destructor. Only the plain shapes are
// understood (namespaces and classes, std::, internal linkage, constructors,
// destructors, ABI tags, template arguments after the name); anything else
// is shown as the symbol stands, which is still better than nothing.
RoutineName readableName(std::string_view symbol) noexcept {
  const RoutineName asItStands{symbol, false};
  if (symbol.size() < 3 || symbol.substr(0, 2) != "_Z") return asItStands;
  std::size_t at = 2;
  const bool nested = symbol[at] == 'N';
  if (nested) {
    ++at;
    while (at < symbol.size() && std::strchr("rVKRO", symbol[at]) != nullptr) ++at;
  }
  RoutineName result;
  while (at < symbol.size()) {
    const char c = symbol[at];
    if (c >= '0' && c <= '9') {
      std::string_view name = sourceName(symbol, at);
      if (name.empty()) return asItStands;
      result = {name, false};
      if (!nested) break;
    } else if (c == 'L') {
      ++at;
    } else if (c == 'S' && at + 1 < symbol.size() && symbol[at + 1] == 't') {
      at += 2;
    } else if (c == 'B') {
      ++at;
      if (sourceName(symbol, at).empty()) return asItStands;
    } else if (nested && (c == 'C' || c == 'D') && at + 1 < symbol.size() && symbol[at + 1] >= '0' &&
               symbol[at + 1] <= '9') {
      // A constructor or destructor carries the name of its class.
      if (result.name.empty()) return asItStands;
      result.destructor = c == 'D';
      at += 2;
    } else if (c == 'E' || c == 'I') {
      break;
    } else {
      return asItStands;
    }
  }
  return result.name.empty() ? asItStands : result;
}

struct Walk {
  char* buffer;
  std::size_t used;
  std::size_t capacity;
  int skip;
  int frames;
};

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  int exact = 0;  // set for a frame interrupted by a signal: its pc is the faulting instruction
  const std::uintptr_t pc = _Unwind_GetIPInfo(context, &exact);
  if (pc == 0) return _URC_END_OF_STACK;
  // A return address may lie just past the end of a routine that never
  // returns, so the lookup uses the call instruction itself.
  const std::uintptr_t inside = exact ? pc : pc - 1;

  Dl_info info{};
  const bool found = dladdr(reinterpret_cast<void*>(inside), &info) != 0;
  RoutineName routine{UNKNOWN, false};
  if (found && info.dli_sname != nullptr && *info.dli_sname != '\0') routine = readableName(info.dli_sname);

  LineSink line;
  line.putLeft(found ? baseName(info.dli_fname) : UNKNOWN, NAME_WIDTH);
  line.put("  ");
  line.putHex16(pc);
  line.put("  ");
  if (routine.destructor) {
    line.put('~');
    line.putLeft(routine.name, NAME_WIDTH - 1);
  } else {
    line.putLeft(routine.name, NAME_WIDTH);
  }
  line.put("  ");
  line.putRight(UNKNOWN, LINE_WIDTH);
  line.put("  ");
  line.put(UNKNOWN);
  line.put('\n');

  if (line.length > walk.capacity - walk.used) return _URC_END_OF_STACK;
  std::memcpy(walk.buffer + walk.used, line.text, line.length);
  walk.used += line.length;
  return ++walk.frames == MAX_FRAMES ? _URC_END_OF_STACK : _URC_NO_REASON;
}

_Unwind_Reason_Code ignoreFrame(_Unwind_Context*, void*) { return _URC_NO_REASON; }

}  // namespace

void primeTraceback() noexcept {
  _Unwind_Backtrace(ignoreFrame, nullptr);
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&primeTraceback), &info);
}

std::size_t appendTraceback(char* buffer, std::size_t used, std::size_t capacity) noexcept {
  if (building || used > capacity || HEADER.size() > capacity - used) return used;
  building = 1;
  std::memcpy(buffer + used, HEADER.data(), HEADER.size());
  // The first frame the unwinder reports is this routine's own.
  Walk walk{buffer, used + HEADER.size(), capacity, 1, 0};
  _Unwind_Backtrace(visitFrame, &walk);
  building = 0;
  return walk.used;
}

}  // namespace recordio
