// The traceback is built where the diagnostic is composed, which may be inside
// a signal handler that interrupted malloc or stdio. So nothing here
// allocates, takes a stdio lock or formats through printf: the frames come
// from the unwinder one at a time, their module and routine from dladdr, and
// each line is laid out by hand in a stack array before it is copied into
// the caller's block. The unwinder's first call may set up caches on the heap,
// which is why primeTraceback makes that call at start-up.
//
// The program reads no debugging information, so the line and source
// columns always say "Unknown". Routine names come from the dynamic loader's
// lookup where it has one, and for code of the executable itself from the
// executable's own symbol table (image_symbols.h): a statically linked
// program has nothing the loader could name.
#include "recordio/run/traceback.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <unwind.h>

#include "recordio/run/image_symbols.h"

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

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view baseName(const char* path) noexcept {
  if (path == nullptr || *path == '\0') return UNKNOWN;
  const char* slash = std::strrchr(path, '/');
  std::string_view name = slash ? slash + 1 : path;
  return name.empty() ? UNKNOWN : name;
}

// Reads <length><identifier> at symbol[at]; returns the identifier and moves
// at past it, or an empty view when the text is not one.
std::string_view sourceName(std::string_view symbol, std::size_t& at) noexcept {
  std::size_t length = 0;
  std::size_t i = at;
  while (i < symbol.size() && isDigit(symbol[i]) && length < 4096) {
    length = length * 10 + static_cast<std::size_t>(symbol[i] - '0');
    ++i;
  }
  if (i == at || length == 0 || length > symbol.size() - i) return {};
  at = i + length;
  return symbol.substr(i, length);
}

// The classes that std abbreviations stand for, as a constructor or
// destructor shows them.
std::string_view abbreviatedClass(char code) noexcept {
  switch (code) {
    case 'a':
      return "allocator";
    case 'b':
    case 's':
      return "basic_string";
    case 'i':
      return "basic_istream";
    case 'o':
      return "basic_ostream";
    case 'd':
      return "basic_iostream";
    default:
      return {};
  }
}

// Skips a substitution (S_, S0_, St, Sa, ...) or a template parameter (T_,
// T0_) at symbol[at]; false when the text is not one. named receives the
// class a std abbreviation stands for, if it is one.
bool skipReference(std::string_view symbol, std::size_t& at, std::string_view* named = nullptr) noexcept {
  const char kind = symbol[at++];
  if (kind == 'S' && at < symbol.size() && symbol[at] >= 'a' && symbol[at] <= 'z') {
    if (named != nullptr) *named = abbreviatedClass(symbol[at]);
    ++at;
    return true;
  }
  while (at < symbol.size() && (isDigit(symbol[at]) || (symbol[at] >= 'A' && symbol[at] <= 'Z'))) ++at;
  if (at == symbol.size() || symbol[at] != '_') return false;
  ++at;
  return true;
}

bool skipTemplateArguments(std::string_view symbol, std::size_t& at, int depth = 0) noexcept;

// Skips a nested type name from its N to its E.
bool skipNestedType(std::string_view symbol, std::size_t& at) noexcept {
  ++at;
  while (at < symbol.size() && symbol[at] != 'E') {
    const char c = symbol[at];
    bool understood = true;
    if (isDigit(c)) {
      understood = !sourceName(symbol, at).empty();
    } else if (c == 'S' || c == 'T') {
      understood = skipReference(symbol, at);
    } else if (c == 'I') {
      understood = skipTemplateArguments(symbol, at);
    } else {
      ++at;
    }
    if (!understood) return false;
  }
  if (at == symbol.size()) return false;
  ++at;
  return true;
}

// Skips a literal argument from its L to its E: a type (built-in, named or
// nested) and a value, or an external name.
bool skipLiteral(std::string_view symbol, std::size_t& at, int& depth) noexcept {
  ++at;
  if (at + 1 < symbol.size() && symbol[at] == '_' && symbol[at + 1] == 'Z') {
    // The encoding of a name runs to the matching E.
    ++depth;
    at += 2;
    return true;
  }
  if (at == symbol.size()) return false;
  if (symbol[at] == 'N') {
    if (!skipNestedType(symbol, at)) return false;
  } else if (isDigit(symbol[at])) {
    if (sourceName(symbol, at).empty()) return false;
  } else {
    ++at;
  }
  while (at < symbol.size() && symbol[at] != 'E') ++at;
  if (at == symbol.size()) return false;
  ++at;
  return true;
}

// Skips a template argument list from its I to its matching E (or, when
// depth is given, from inside a list already opened). Names inside are
// skipped by their length, so that their letters are not taken for
// structure.
bool skipTemplateArguments(std::string_view symbol, std::size_t& at, int depth) noexcept {
  while (at < symbol.size()) {
    const char c = symbol[at];
    bool understood = true;
    if (isDigit(c)) {
      understood = !sourceName(symbol, at).empty();
    } else if (c == 'S' || c == 'T') {
      understood = skipReference(symbol, at);
    } else if (c == 'L') {
      understood = skipLiteral(symbol, at, depth);
    } else if (c == 'D' && at + 1 < symbol.size()) {
      // Dt and DT open an expression; the other D codes are whole types.
      if (symbol[at + 1] == 'T' || symbol[at + 1] == 't') ++depth;
      at += 2;
    } else if (c == 'A') {
      // An array type: A <bound> _ <element type>.
      ++at;
      while (at < symbol.size() && isDigit(symbol[at])) ++at;
      understood = at < symbol.size() && symbol[at] == '_';
      ++at;
    } else if (c == 'U' && at + 1 < symbol.size() && symbol[at + 1] == 'l') {
      // A closure type: Ul <parameters> E [number] _.
      at += 2;
      if (!skipTemplateArguments(symbol, at, 1)) return false;
      while (at < symbol.size() && isDigit(symbol[at])) ++at;
      understood = at < symbol.size() && symbol[at] == '_';
      ++at;
    } else if (c == 'I' || c == 'N' || c == 'X' || c == 'F' || c == 'Z') {
      ++depth;
      ++at;
    } else if (c == 'E') {
      ++at;
      if (--depth == 0) return true;
    } else {
      ++at;
    }
    if (!understood) return false;
  }
  return false;
}

struct Walk {
  char* buffer;
  std::size_t used;
  std::size_t capacity;
  int skip;
  int frames;
  ImageSymbols image;  // opened by the first frame that needs it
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
  // A program counter is an integer to the unwinder and an address to dladdr.
  const bool found = dladdr(reinterpret_cast<void*>(inside), &info) != 0;  // NOLINT(performance-no-int-to-ptr)
  std::string_view module = found ? baseName(info.dli_fname) : UNKNOWN;
  std::string_view symbol;
  if (found && info.dli_sname != nullptr) symbol = info.dli_sname;
  char symbolText[512];
  if (symbol.empty() && ImageSymbols::holds(inside)) {
    symbol = {symbolText, walk.image.routineAt(inside, symbolText, sizeof symbolText)};
    if (!found && !walk.image.moduleName().empty()) module = walk.image.moduleName();
  }
  char nameText[NAME_WIDTH];
  std::string_view routine = UNKNOWN;
  if (!symbol.empty()) routine = {nameText, readableRoutineName(symbol, nameText, sizeof nameText)};

  LineSink line;
  line.putLeft(module, NAME_WIDTH);
  line.put("  ");
  line.putHex16(pc);
  line.put("  ");
  line.putLeft(routine, NAME_WIDTH);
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

// Only the plain shapes are understood: namespaces and classes, std::,
// substitutions, internal linkage, template arguments, constructors,
// destructors and ABI tags. Anything else is shown as the symbol stands.
std::size_t readableRoutineName(std::string_view symbol, char* out, std::size_t capacity) noexcept {
  std::string_view name = symbol;
  bool destructor = false;
  if (symbol.size() >= 3 && symbol.substr(0, 2) == "_Z") {
    std::size_t at = 2;
    const bool nested = symbol[at] == 'N';
    if (nested) {
      ++at;
      while (at < symbol.size() && std::strchr("rVKRO", symbol[at]) != nullptr) ++at;
    }
    std::string_view last;
    bool understood = true;
    while (understood && at < symbol.size()) {
      const char c = symbol[at];
      if (isDigit(c)) {
        last = sourceName(symbol, at);
        destructor = false;
        understood = !last.empty();
        if (!nested) break;
      } else if (c == 'L') {
        ++at;
      } else if (c == 'S') {
        std::string_view named;
        understood = skipReference(symbol, at, &named);
        if (!named.empty()) last = named;
      } else if (c == 'B') {
        ++at;
        understood = !sourceName(symbol, at).empty();
      } else if (nested && c == 'I') {
        understood = skipTemplateArguments(symbol, at);
      } else if (nested && (c == 'C' || c == 'D') && at + 1 < symbol.size() && isDigit(symbol[at + 1])) {
        // A constructor or destructor carries the name of its class.
        destructor = c == 'D';
        at += 2;
      } else if (c == 'E' || c == 'I') {
        break;
      } else {
        understood = false;
      }
    }
    if (understood && !last.empty()) {
      name = last;
    } else {
      destructor = false;
    }
  }
  std::size_t length = 0;
  if (destructor && length < capacity) out[length++] = '~';
  for (char c : name) {
    if (length == capacity) break;
    out[length++] = c;
  }
  return length;
}

void primeTraceback() noexcept {
  _Unwind_Backtrace(ignoreFrame, nullptr);
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&primeTraceback), &info);
}

// Never inlined, so that the frame skipped below is always this one.
[[gnu::noinline]] std::size_t appendTraceback(char* buffer, std::size_t used, std::size_t capacity) noexcept {
  if (building || used > capacity || HEADER.size() > capacity - used) return used;
  building = 1;
  std::memcpy(buffer + used, HEADER.data(), HEADER.size());
  // The first frame the unwinder reports is this routine's own.
  Walk walk{buffer, used + HEADER.size(), capacity, 1, 0, {}};
  _Unwind_Backtrace(visitFrame, &walk);
  building = 0;
  return walk.used;
}

}  // namespace recordio
