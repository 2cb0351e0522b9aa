// SPDX-License-Identifier: MIT
// The traceback is built where the diagnostic is composed, which may be inside
// a signal handler that interrupted malloc or stdio. So nothing here
// allocates, takes a stdio lock or formats through printf: the frames come
// from the unwinder one at a time, their module and routine from dladdr, and
// each line is laid out by hand in a stack array before it is copied into
// the caller's block. The unwinder's first call may set up caches on the heap,
// which is why primeTraceback makes that call at start-up.
//
// Routine names come from the dynamic loader's lookup where it has one, and
// for code of the executable itself from the executable's own symbol table
// (image_symbols.h): a statically linked program has nothing the loader
// could name. The line and source columns, and the frames of inlined calls,
// come from the program's debugging information (source_lines.h); they say
// "Unknown" where there is none.
//
// Reading debugging information is the one part of a run that trusts data
// the run did not make, and it is slow the first time. So the block's
// caller is told of every line as it is completed (a signal that arrives
// meanwhile writes what is done), and a fault inside the walk ends the
// walk, not the process: the diagnostic the traceback belongs to matters
// more than the traceback.
#include "recordio/run/traceback.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <iterator>
#include <unwind.h>

#include "recordio/run/image_symbols.h"
#include "recordio/run/source_lines.h"

namespace recordio {
namespace {

constexpr std::string_view HEADER =
    "Image              PC                Routine            Line        Source             \n";
static_assert(HEADER.size() == 87 + 1);

constexpr std::string_view UNKNOWN = "Unknown";
constexpr std::size_t NAME_WIDTH = 17;
constexpr std::size_t LINE_WIDTH = 10;
constexpr std::size_t SOURCE_ROOM = 128;
constexpr int MAX_FRAMES = 128;

// Set while a traceback is being built: a diagnostic raised meanwhile (by a
// signal arriving in the unwinder) must not walk the stack a second time.
volatile std::sig_atomic_t building = 0;

// One frame line, laid out left to right; never longer than its array.
struct LineSink {
  char text[NAME_WIDTH * 2 + LINE_WIDTH + 16 + 8 + SOURCE_ROOM + 1];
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

// A plain name without the template arguments it ends with, as the mangled
// shapes are shown: "operator()<(& merge::ROW_EDITS)>" is "operator()".
// The operators that are spelt with '<' or '>' keep their own characters.
std::string_view withoutTemplateArguments(std::string_view name) noexcept {
  if (name.empty() || name.back() != '>') return name;
  int depth = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == '>') ++depth;
    if (name[i] == '<' && --depth == 0) {
      std::string_view head = name.substr(0, i);
      while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
      const bool spelt = head.size() >= 8 && head.substr(head.size() - 8) == "operator";
      return head.empty() || spelt ? name : head;
    }
  }
  return name;
}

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
  volatile std::size_t* progress;  // told of every line completed, may be null
  int skip;
  int frames;          // lines listed
  int stackFrames;     // frames reached, each of which lists one line or more
  ImageSymbols image;  // opened by the first frame that needs it
};

// Lays out one frame line and appends it whole; false when the block is full
// or the traceback long enough.
bool appendFrame(Walk& walk, std::string_view module, std::uintptr_t pc, std::string_view routine, int sourceLine,
                 std::string_view source) noexcept {
  if (walk.frames == MAX_FRAMES) return false;
  char digits[12];
  std::size_t length = 0;
  if (sourceLine > 0) {
    for (auto value = static_cast<unsigned>(sourceLine); value != 0; value /= 10) {
      digits[sizeof digits - ++length] = static_cast<char>('0' + value % 10);
    }
  }
  LineSink line;
  line.putLeft(module, NAME_WIDTH);
  line.put("  ");
  line.putHex16(pc);
  line.put("  ");
  line.putLeft(routine, NAME_WIDTH);
  line.put("  ");
  line.putRight(length > 0 ? std::string_view(digits + sizeof digits - length, length) : UNKNOWN, LINE_WIDTH);
  line.put("  ");
  line.put(source.empty() ? UNKNOWN : source);
  line.put('\n');

  if (line.length > walk.capacity - walk.used) return false;
  std::memcpy(walk.buffer + walk.used, line.text, line.length);
  walk.used += line.length;
  if (walk.progress != nullptr) *walk.progress = walk.used;
  ++walk.frames;
  return true;
}

// The routine column of an inlined level: the debugging information gives
// a mangled name where the routine has linkage, a plain one (perhaps with
// template arguments) where it has not.
std::size_t levelRoutineName(std::string_view symbol, char* out, std::size_t capacity) noexcept {
  if (symbol.substr(0, 2) != "_Z" && symbol.substr(0, 8) != "operator") symbol = symbol.substr(0, symbol.find('<'));
  return readableRoutineName(symbol, out, capacity);
}

// One level of a frame held back until the next arrives: only the last,
// outermost one takes the symbol table's name.
struct HeldLevel {
  char routine[NAME_WIDTH];
  std::size_t routineLength = 0;
  char source[SOURCE_ROOM];
  std::size_t sourceLength = 0;
  int line = 0;
};

struct FrameLevels {
  Walk* walk;
  std::string_view module;
  std::uintptr_t pc;
  HeldLevel held;
  bool holding = false;
  bool full = false;
};

void onSourceLevel(void* context, const SourceLevel& level) noexcept {
  FrameLevels& frame = *static_cast<FrameLevels*>(context);
  HeldLevel& held = frame.held;
  if (frame.holding && !frame.full) {
    frame.full = !appendFrame(*frame.walk, frame.module, frame.pc, {held.routine, held.routineLength}, held.line,
                              {held.source, held.sourceLength});
  }
  frame.holding = true;
  held.routineLength = level.symbol.empty() ? 0 : levelRoutineName(level.symbol, held.routine, sizeof held.routine);
  const std::string_view source = level.file.substr(level.file.rfind('/') + 1);
  held.sourceLength = source.size() < sizeof held.source ? source.size() : sizeof held.source;
  std::memcpy(held.source, source.data(), held.sourceLength);
  held.line = level.line;
}

// Stops a traceback that faults: set up by appendTraceback around the walk.
sigjmp_buf faultExit;
// A traceback that faulted once reads no debugging information again.
volatile std::sig_atomic_t sourceLinesFaulted = 0;
constexpr int FAULTS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void leaveFaultingTraceback(int) { siglongjmp(faultExit, 1); }

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  int exact = 0;  // set for a frame interrupted by a signal: its pc is the faulting instruction
  const std::uintptr_t pc = _Unwind_GetIPInfo(context, &exact);
  if (pc == 0) return _URC_END_OF_STACK;
  if (tracebackProbe != nullptr) tracebackProbe(walk.stackFrames);
  ++walk.stackFrames;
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
  const bool inProgram = ImageSymbols::holds(inside);
  if (symbol.empty() && inProgram) {
    symbol = {symbolText, walk.image.routineAt(inside, symbolText, sizeof symbolText)};
    if (!found && !walk.image.moduleName().empty()) module = walk.image.moduleName();
  }
  char nameText[NAME_WIDTH];
  std::string_view routine;
  if (!symbol.empty()) routine = {nameText, readableRoutineName(symbol, nameText, sizeof nameText)};

  // Every inlined level is a frame line of its own, innermost first; the
  // outermost keeps the symbol table's name. Code outside the program
  // (the C library of a dynamic link) is left to the loader's names.
  FrameLevels levels{&walk, module, pc, {}, false, false};
  if (inProgram && !sourceLinesFaulted) visitSourceLevels(inside, onSourceLevel, &levels);
  if (levels.full) return _URC_END_OF_STACK;
  const HeldLevel& outermost = levels.held;
  if (routine.empty()) routine = {outermost.routine, outermost.routineLength};
  if (!appendFrame(walk, module, pc, routine.empty() ? UNKNOWN : routine, outermost.line,
                   {outermost.source, outermost.sourceLength})) {
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

_Unwind_Reason_Code ignoreFrame(_Unwind_Context*, void*) { return _URC_NO_REASON; }

// The walk, with the fault signals turned into a jump out of it: whatever
// the reader or the unwinder trips over, the lines complete so far stand.
// The signals are unblocked for the walk, since inside a handler they are
// blocked and a fault would end the process at once; sigsetjmp keeps the
// mask that siglongjmp restores. Never inlined, like appendTraceback, so
// that the frames skipped are always these two.
[[gnu::noinline]] void walkGuarded(Walk& walk) noexcept {
  struct sigaction leave {};
  leave.sa_handler = leaveFaultingTraceback;
  leave.sa_flags = SA_ONSTACK;
  sigemptyset(&leave.sa_mask);
  sigset_t faults;
  sigemptyset(&faults);
  struct sigaction previous[std::size(FAULTS)];
  for (std::size_t i = 0; i < std::size(FAULTS); ++i) {
    sigaction(FAULTS[i], &leave, &previous[i]);
    sigaddset(&faults, FAULTS[i]);
  }
  if (sigsetjmp(faultExit, 1) == 0) {
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &faults, &before);
    _Unwind_Backtrace(visitFrame, &walk);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  } else {
    sourceLinesFaulted = 1;
  }
  for (std::size_t i = 0; i < std::size(FAULTS); ++i) sigaction(FAULTS[i], &previous[i], nullptr);
}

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
  if (name == symbol) name = withoutTemplateArguments(name);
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

void (*tracebackProbe)(int frame) noexcept = nullptr;

// Never inlined, so that the frame skipped below is always this one.
[[gnu::noinline]] std::size_t appendTraceback(char* buffer, std::size_t used, std::size_t capacity,
                                              volatile std::size_t* progress) noexcept {
  if (building || used > capacity || HEADER.size() > capacity - used) return used;
  building = 1;
  std::memcpy(buffer + used, HEADER.data(), HEADER.size());
  // The first frames the unwinder reports are walkGuarded's and this one's.
  Walk walk{buffer, used + HEADER.size(), capacity, progress, 2, 0, 0, {}};
  if (progress != nullptr) *progress = walk.used;
  walkGuarded(walk);
  building = 0;
  return walk.used;
}

}  // namespace recordio
