// SPDX-License-Identifier: MIT
// How a run ends and what it says: the exact diagnostic lines, the traceback
// layout, the redirection of standard error by FORT0, the fallback line when
// no block can be had, the silent normal end, and the signal reports. Every
// case runs in a child process, since each of them ends it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/signals.h"
#include "recordio/run/traceback.h"
#include "support/child_process.h"
#include "support/emulated_target.h"
#include "support/traceback_lines.h"

// Routines with external linkage, so that the traceback can name them.
namespace runerrortest {

// The error raised here has a severity that returns, so control comes back through this routine
// and its callers and the child ends normally. Were the call the last action, the compiler could
// jump instead of calling, and this frame would be missing from the traceback.
[[gnu::noinline]] void raiseFromHelper() {
  recordio::raiseRunError(
      {.number = recordio::RunErrorNumber::ProcessInterrupted, .unit = 0, .fileName = "", .osError = 0});
  __asm__ __volatile__("" ::: "memory");  // keeps the call from becoming a jump
}

// Puts a constructor on the stack, so that the traceback must shorten a constructor's symbol to
// the bare class name.
struct Raiser {
  [[gnu::noinline]] Raiser() {
    raiseFromHelper();
    __asm__ __volatile__("" ::: "memory");
  }
};

// The name has 23 characters, more than the routine column holds; the traceback test expects its
// first 17, callerWithAVeryLo.
[[gnu::noinline]] void callerWithAVeryLongName() {
  Raiser raiser;
  (void)raiser;
  __asm__ __volatile__("" ::: "memory");
}

// Address 16 lies in the lowest page, which a process normally has not mapped, so a store there
// raises SIGSEGV. Being volatile, the value is unknown to the compiler, which therefore cannot
// drop the store or replace it with a trap.
volatile std::uintptr_t faultAddress = 16;
// Out of reach on purpose: with at least 512 bytes a call, an 8 MiB stack is used up after at most
// 16384 calls, far below 2^40. Reading a volatile limit also keeps the compiler from reasoning
// about where the recursion ends.
volatile long recursionLimit = 1L << 40;

// Sanitizer checks are off here because an instrumented build would report the store itself before
// the hardware fault reached the handlers under test.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void storeToBadAddress() {
  *reinterpret_cast<volatile int*>(faultAddress) = 1;
}

[[gnu::noinline]] long recurseDeeply(long depth) {
  // Gives each call a frame of real size; volatile keeps the array from being optimized away.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == recursionLimit) return 0;
  // The addition after the inner call reads this call's own frame, so the recursion cannot be
  // turned into a loop that uses no stack.
  return recurseDeeply(depth + 1) + frame[0];
}

// An inlined call at a known line inside a routine of its own, for the
// traceback's inlined frames: the run-time error and the fault each happen
// inside the inlined body.
[[gnu::always_inline]] inline void inlinedRaise() {
  // The constant after this body counts back two lines to this call. Keep the distance: a line
  // inserted between the two makes the expected number wrong.
  recordio::raiseRunError({recordio::RunErrorNumber::FileNotFound, 11, "/w/fort.11", 0});
}
constexpr int INLINED_RAISE_LINE = __LINE__ - 2;

// As with the raise, the constant below finds the store by counting back two lines, so nothing may
// be inserted between them.
[[gnu::always_inline]] inline __attribute__((no_sanitize("address", "undefined"))) void inlinedStore() {
  *reinterpret_cast<volatile int*>(faultAddress) = 1;
}
constexpr int INLINED_STORE_LINE = __LINE__ - 2;

// Stays a routine of its own while its callee is merged into it, which gives one PC with two
// source positions. The constant below counts back three lines to the call, so the lines from the
// call to the constant must stay together.
[[gnu::noinline]] void callsInlinedRaise() {
  inlinedRaise();
  __asm__ __volatile__("" ::: "memory");
}
constexpr int RAISE_CALL_LINE = __LINE__ - 3;

// Needs the sanitizer exemption as well, since the store ends up in this routine's code. The same
// fixed distance of three lines holds between the call and its constant.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void callsInlinedStore() {
  inlinedStore();
  __asm__ __volatile__("" ::: "memory");
}
constexpr int STORE_CALL_LINE = __LINE__ - 3;

}  // namespace runerrortest

namespace {

using recordio::RunError;
using recordio::RunErrorNumber;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::runInChild;

using testsupport::Frame;
using testsupport::splitLines;
using testsupport::tracebackAt;

const std::string& HEADER = testsupport::TRACEBACK_HEADER;

// Shared by two tests that read the expected text differently: for the ordinary diagnostics it is
// how standard error begins, for the fallback line it is all of standard error.
struct DiagnosticCase {
  const char* what;
  RunError error;
  const char* lines;  // everything before the traceback header
  // For the severe errors this is the error number itself; 0 means the raise returned and the
  // child ended by itself.
  int status;
};

// A nonzero OS error puts its text on a line of its own before the diagnostic, except for the
// close error, where EIO is passed and must not appear. An empty file name is shown as "Unknown"
// in quotes, but only by texts that mention a file.
const DiagnosticCase DIAGNOSTICS[] = {
    {"os error line first",
     {RunErrorNumber::FileNotFound, 11, "/data/run/fort.11", ENOENT},
     "recio: No such file or directory\n"
     "recio: severe (29): file not found, unit 11, file /data/run/fort.11\n",
     29},
    {"no file name yet",
     {RunErrorNumber::FileNameSpecificationError, 11, "", 0},
     "recio: severe (43): file name specification error, unit 11, file \"Unknown\"\n",
     43},
    {"text without placeholders",
     {RunErrorNumber::InsufficientVirtualMemory, 12, "", 0},
     "recio: severe (41): insufficient virtual memory\n",
     41},
    {"no os error",
     {RunErrorNumber::EndOfFileDuringRead, 12, "/w/fort.12", 0},
     "recio: severe (24): end-of-file during read, unit 12, file /w/fort.12\n",
     24},
    {"device full",
     {RunErrorNumber::ErrorDuringWrite, 2, "/w/fort.2", ENOSPC},
     "recio: No space left on device\nrecio: severe (38): error during write, unit 2, file /w/fort.2\n",
     38},
    {"close error never shows its os error",
     {RunErrorNumber::CloseError, 2, "/w/fort.2", EIO},
     "recio: severe (28): CLOSE error, unit 2, file /w/fort.2\n",
     28},
    {"only %s in the text",
     {RunErrorNumber::SegmentationFault, 0, "segmentation fault occurred", 0},
     "recio: severe (174): SIGSEGV, segmentation fault occurred\n",
     174},
    {"error severity returns",
     {RunErrorNumber::ProcessInterrupted, 0, "", 0},
     "recio: error (69): process interrupted (SIGINT)\n",
     0},
};

TEST(RunErrorTest, DiagnosticLinesAndExitStatus) {
  for (const DiagnosticCase& c : DIAGNOSTICS) {
    SCOPED_TRACE(c.what);
    // A severe error ends the child inside this call; only the row with error severity gets past
    // it and lets the child finish with 0.
    ChildResult r = runInChild([&] { recordio::raiseRunError(c.error); });
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, "");
    // Fatal on a mismatch, because the next step takes the position of the traceback header from
    // the number of expected lines.
    ASSERT_EQ(r.err.substr(0, std::string(c.lines).size()), c.lines);
    const auto lines = splitLines(r.err);
    // Two expected lines take indexes 0 and 1, so the header must stand at index 2; with one
    // expected line it stands at 1.
    tracebackAt(lines, splitLines(c.lines).size());
  }
}

TEST(RunErrorTest, LongestFileNameArrivesWhole) {
  // One slash and 4095 letters make 4096 characters. No such file is needed, as the path is only
  // printed.
  const std::string path = "/" + std::string(4095, 'p');
  ChildResult r = runInChild([&] { recordio::raiseRunError({RunErrorNumber::ErrorDuringWrite, 2, path, 0}); });
  EXPECT_EQ(r.exitStatus, 38);
  const auto lines = splitLines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "recio: severe (38): error during write, unit 2, file " + path);
  tracebackAt(lines, 1);
}

TEST(RunErrorTest, TracebackListsNamedFramesInnermostFirst) {
  ChildResult r = runInChild([] { runerrortest::callerWithAVeryLongName(); });
  // The raised error returns through all the helpers, so the child reaches its normal end.
  ASSERT_EQ(r.exitStatus, 0);
  const auto lines = splitLines(r.err);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "recio: error (69): process interrupted (SIGINT)");
  const std::vector<Frame> frames = tracebackAt(lines, 1);

  // Names as dladdr finds them, unqualified, cut to the column.
  const char* expected[] = {"raiseRunError", "raiseFromHelper", "Raiser", "callerWithAVeryLo"};
  // Carried over from one name to the next and never reset, which is what checks the order: each
  // routine has to appear further out than the one before, while other frames may lie between.
  std::size_t at = 0;
  for (const char* routine : expected) {
    while (at < frames.size() && frames[at].routine != routine) ++at;
    // Must be fatal, since the checks below index the frames with this position.
    ASSERT_LT(at, frames.size()) << routine << " missing or out of order in\n" << r.err;
    EXPECT_EQ(frames[at].module, "run_error_test");
    if (std::string(routine) == "raiseFromHelper") {
      // Comparing the parent's address with a PC printed by the child works only because the child
      // has the same memory layout.
      const auto entry = reinterpret_cast<std::uintptr_t>(&runerrortest::raiseFromHelper);
      // The PC is a return address within the body, so it lies strictly after the entry; 4096
      // bytes is a generous limit for so small a routine.
      EXPECT_GT(frames[at].pc, entry);
      EXPECT_LT(frames[at].pc, entry + 4096);
    }
  }
}

TEST(RunErrorTest, RoutineNamesAreUnqualified) {
  const struct {
    const char* symbol;
    const char* shown;
  } cases[] = {
      {"main", "main"},
      {"_Z4stepv", "step"},
      {"_ZL9localStepv", "localStep"},
      {"_ZN8recordio13raiseRunErrorERKNS_8RunErrorE", "raiseRunError"},
      {"_ZNK3Box4sizeEv", "size"},
      {"_ZN12_GLOBAL__N_18callbackEv", "callback"},
      {"_ZN11testsupport11makeTempDirB5cxx11Ev", "makeTempDir"},
      {"_ZN5merge4GridC2Ev", "Grid"},
      {"_ZN5merge4GridD1Ev", "~Grid"},
      {"_ZNSaIcED2Ev", "~allocator"},
      // Template arguments in the middle of the name, with names, literals,
      // arrays, function and closure types inside them.
      {"_ZNSt6vectorIiSaIiEE9push_backERKi", "push_back"},
      {"_ZN3fooIA48_cE3barEv", "bar"},
      {"_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE10_M_releaseEv", "_M_release"},
      {"_ZNSt17_Function_handlerIFvvEZN11testsupport10runProgramERKNS1_12ChildOptionsEEUlvE_E9_M_invokeERKSt9_Any_data",
       "_M_invoke"},
      // A plain name, as the debugging information gives an inlined level,
      // without its template arguments; an operator spelt with them kept.
      {"operator()<(& merge::ROW_EDITS)>", "operator()"},
      {"forEach<std::array<int, 2> >", "forEach"},
      {"operator<", "operator<"},
      {"operator<< <int>", "operator<<"},
      {"operator>>", "operator>>"},
      // Shapes not understood are shown as they stand.
      {"_ZN7testing7MessagelsEPKw", "_ZN7testing7MessagelsEPKw"},
      {"_ZN3fo", "_ZN3fo"},
  };
  for (const auto& c : cases) {
    char out[256];
    EXPECT_EQ(std::string(out, recordio::readableRoutineName(c.symbol, out, sizeof out)), c.shown) << c.symbol;
  }
  char cut[5];
  EXPECT_EQ(std::string(cut, recordio::readableRoutineName("_ZN5merge4GridD1Ev", cut, sizeof cut)), "~Grid");
  EXPECT_EQ(std::string(cut, recordio::readableRoutineName("raiseRunError", cut, sizeof cut)), "raise");
}

TEST(RunErrorTest, Fort0RedirectsFromTheFirstDiagnosticOn) {
  const std::string dir = testsupport::makeTempDir();
  const std::string log = dir + "/stderr.log";
  // Text already in the log shows that the redirection appends and does not truncate.
  testsupport::writeFile(log, "earlier\n");
  ChildOptions options;
  options.setEnv = {{"FORT0", log}};
  ChildResult r = runInChild(
      [] {
        // This error returns, so the same child can raise a second one and show that the
        // redirection lasts. Its EIO text still goes to the original standard error.
        recordio::raiseRunError({RunErrorNumber::ProcessInterrupted, 0, "", EIO});
        recordio::raiseRunError({RunErrorNumber::FileNotFound, 11, "/w/fort.11", ENOENT});
      },
      options);
  // The status comes from the second, severe error.
  EXPECT_EQ(r.exitStatus, 29);
  // The OS-error line of the first diagnostic precedes the reopening.
  EXPECT_EQ(r.err, "recio: Input/output error\n");
  const auto lines = splitLines(testsupport::readFile(log));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_EQ(lines[1], "recio: error (69): process interrupted (SIGINT)");
  const auto first = tracebackAt(lines, 2);
  // The earlier text, the first diagnostic and its header take indexes 0 to 2 and the frames start
  // at 3, so with four frames the second diagnostic would begin at index 7.
  const std::size_t second = 3 + first.size();
  ASSERT_LT(second + 1, lines.size());
  EXPECT_EQ(lines[second], "recio: No such file or directory");
  EXPECT_EQ(lines[second + 1], "recio: severe (29): file not found, unit 11, file /w/fort.11");
  tracebackAt(lines, second + 2);
  testsupport::removeTree(dir);
}

TEST(RunErrorTest, FallbackLineWhenNoBlockCanBeHad) {
  // The error number appears in decimal and as eight hex digits: 174 is 10 * 16 + 14, hence
  // 000000AE.
  const DiagnosticCase cases[] = {
      {"with os error",
       {RunErrorNumber::FileNotFound, 11, "/w/fort.11", ENOENT},
       "recio: No such file or directory\nrecio: no memory left for the message of error 29 (hex 0000001D)\n",
       29},
      {"three digits",
       {RunErrorNumber::SegmentationFault, 0, "x", 0},
       "recio: no memory left for the message of error 174 (hex 000000AE)\n",
       174},
  };
  for (const DiagnosticCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = runInChild([&] {
      // Replaced inside the child only, so the parent and the next case keep the working call.
      recordio::osCalls.realloc = [](void*, std::size_t) -> void* { return nullptr; };
      recordio::raiseRunError(c.error);
    });
    EXPECT_EQ(r.exitStatus, c.status);
    // Compares the whole output, so a traceback after the fallback line would fail the test too.
    EXPECT_EQ(r.err, c.lines);
  }
}

TEST(RunErrorTest, EndRunExitsSilently) {
  for (int status : {0, 3}) {
    ChildResult r = runInChild([status] {
      // Left in the stdio buffer on purpose: if the run's end flushed the streams, this text would
      // show up in the child's output.
      std::printf("buffered output\n");
      std::atexit([] {
        std::fputs("at exit\n", stderr);
        // Written directly, so it would be seen even if no stream were flushed; the handler must
        // not run at all.
        if (::write(STDOUT_FILENO, "at exit\n", 8) < 0) std::abort();
      });
      recordio::endRun(status);
    });
    EXPECT_EQ(r.exitStatus, status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(RunErrorTest, SevereRaiseThatReturnsAborts) {
  // The error passed in is one that returns from the ordinary raise. This entry may not return to
  // its caller, so after the complete report the child aborts.
  ChildResult r = runInChild([] { recordio::raiseSevereRunError({RunErrorNumber::ProcessInterrupted, 0, "", 0}); });
  EXPECT_EQ(r.termSignal, SIGABRT);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(r.err.rfind("recio: error (69): process interrupted (SIGINT)\n" + HEADER + "\n", 0), 0u) << r.err;
}

// A runner started in the background passes interrupt and quit down as
// ignored; the children start as a program started from a terminal would.
void startWithDefaultSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGQUIT, SIG_DFL);
}

// Runs a child that installs the handlers and waits; once it is ready the
// signals are sent to it in order.
ChildResult signalledChild(const std::vector<int>& signals, const std::function<void()>& beforeInstall = {}) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  ChildOptions options;
  // Runs in the parent, which first closes its copy of the write end. If the child dies before it
  // is ready, the read then sees end of file and returns 0, and no signal is sent, where it would
  // otherwise wait forever.
  options.whileRunning = [&](pid_t pid) {
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1) {
      for (int s : signals) ::kill(pid, s);
    }
    ::close(ready[0]);
  };
  return runInChild(
      [&] {
        ::close(ready[0]);
        // Inside a handler the block must come from the reserve, never the heap.
        recordio::osCalls.realloc = [](void*, std::size_t) -> void* { std::abort(); };
        startWithDefaultSignals();
        // Has to come after the reset to defaults, which would undo an ignored signal, and before
        // the installation, which must find the signals already ignored.
        if (beforeInstall) beforeInstall();
        recordio::installSignalHandlers();
        // The byte goes out only once the handlers are in place; a signal sent sooner would kill
        // the child by its default action.
        if (::write(ready[1], "r", 1) != 1) std::abort();
        // Loops because pause returns after a handler does; the child is meant to end from within
        // a handler alone.
        for (;;) ::pause();
      },
      options);
}

struct SignalCase {
  std::vector<int> send;
  const char* firstLine;
  int status;  // -1: ended by endSignal
  int endSignal;
  // Empty where the child should start with default signal actions.
  std::function<void()> beforeInstall;
};

TEST(RunErrorTest, SignalsBecomeDiagnostics) {
  // The emulator's "qemu: uncaught target signal" line would follow the
  // diagnostic of every case that ends by a signal.
  if (testsupport::underEmulator() != nullptr) {
    GTEST_SKIP() << testsupport::underEmulator() << ", which writes a line of its own when the target dies by a signal";
  }
  const auto ignoreInterruptAndQuit = [] {
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
  };
  const SignalCase cases[] = {
      {{SIGINT}, "recio: error (69): process interrupted (SIGINT)", 1, 0, {}},
      {{SIGTERM}, "recio: error (78): process killed (SIGTERM)", 1, 0, {}},
      {{SIGQUIT}, "recio: error (79): process quit (SIGQUIT)", -1, SIGABRT, {}},
      {{SIGABRT}, "recio: error (76): process aborted (SIGABRT)", -1, SIGABRT, {}},
      {{SIGSEGV}, "recio: severe (174): SIGSEGV, segmentation fault occurred", 174, 0, {}},
      {{SIGFPE}, "recio: severe (175): SIGFPE, floating-point exception occurred", 175, 0, {}},
      {{SIGILL}, "recio: severe (176): SIGILL, illegal instruction occurred", 176, 0, {}},
      // Interrupt and quit stay ignored when the process started that way.
      {{SIGINT, SIGQUIT, SIGTERM}, "recio: error (78): process killed (SIGTERM)", 1, 0, ignoreInterruptAndQuit},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.firstLine);
    ChildResult r = signalledChild(c.send, c.beforeInstall);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.termSignal, c.endSignal);
    EXPECT_EQ(r.out, "");
    const auto lines = splitLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.firstLine);
    const auto frames = tracebackAt(lines, 1);
    EXPECT_EQ(1 + 1 + frames.size(), lines.size()) << "one diagnostic only:\n" << r.err;
  }
}

TEST(RunErrorTest, ProgramBlockedOnAFifoReportsTheSignal) {
  if (testsupport::underEmulator() != nullptr)
    GTEST_SKIP() << testsupport::underEmulator() << testsupport::STARTS_NO_PROGRAM;
  const struct {
    int signal;
    const char* firstLine;
    int status;
    int endSignal;
  } cases[] = {
      {SIGINT, "recio: error (69): process interrupted (SIGINT)", 1, 0},
      {SIGTERM, "recio: error (78): process killed (SIGTERM)", 1, 0},
      {SIGQUIT, "recio: error (79): process quit (SIGQUIT)", -1, SIGABRT},
      {SIGSEGV, "recio: severe (174): SIGSEGV, segmentation fault occurred", 174, 0},
  };
  const std::string dir = testsupport::makeTempDir();
  const std::string fifo = dir + "/table.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    ChildOptions options;
    options.argv = {testsupport::programPath()};
    options.workDir = dir;
    options.setEnv = {{"FORT11", fifo}};
    options.inChild = startWithDefaultSignals;
    // The handlers are installed before the first unit is connected, so
    // once the FIFO is open the signal finds them.
    options.whileRunning = [&](pid_t pid) {
      for (int i = 0; i < 10000 && !testsupport::waitsOn(pid, fifo); ++i) ::usleep(1000);
      ::kill(pid, c.signal);
    };
    ChildResult r = testsupport::runProgram(options);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.termSignal, c.endSignal);
    EXPECT_EQ(r.out, "");
    const auto lines = splitLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.firstLine);
    tracebackAt(lines, 1);
  }
  EXPECT_FALSE(testsupport::fileExists(dir + "/fort.2"));
  testsupport::removeTree(dir);
}

TEST(RunErrorTest, FaultsAreReportedAsSegmentationFault) {
  // The second fault uses up the stack. No room is left there for a handler's frame, so the report
  // can appear only if the handler runs on an alternate stack. Passing the result to exit keeps
  // the recursion from being discarded as unused.
  const std::function<void()> faults[] = {
      [] { runerrortest::storeToBadAddress(); },
      [] { std::exit(static_cast<int>(runerrortest::recurseDeeply(0))); },
  };
  for (const auto& fault : faults) {
    ChildResult r = runInChild([&] {
      recordio::installSignalHandlers();
      fault();
    });
    EXPECT_EQ(r.exitStatus, 174);
    const auto lines = splitLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "recio: severe (174): SIGSEGV, segmentation fault occurred");
    tracebackAt(lines, 1);
  }
}

// The inlined body's line and file, then its caller's, at the same PC;
// for a fault the PC is the faulting instruction, not a return address.
TEST(RunErrorTest, InlinedCallShowsItsLineThenItsCallers) {
  const struct {
    const char* what;
    std::function<void()> body;
    int status;
    const char* inlined;
    int inlinedLine;
    const char* caller;
    // The line of the call inside the caller, not the line where the caller is declared.
    int callerLine;
  } cases[] = {
      {"run-time error", [] { runerrortest::callsInlinedRaise(); }, 29, "inlinedRaise",
       runerrortest::INLINED_RAISE_LINE, "callsInlinedRaise", runerrortest::RAISE_CALL_LINE},
      {"segmentation fault",
       [] {
         recordio::installSignalHandlers();
         runerrortest::callsInlinedStore();
       },
       174, "inlinedStore", runerrortest::INLINED_STORE_LINE, "callsInlinedStore", runerrortest::STORE_CALL_LINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = runInChild(c.body);
    EXPECT_EQ(r.exitStatus, c.status);
    const std::vector<Frame> frames = tracebackAt(splitLines(r.err), 1);
    std::size_t at = 0;
    while (at + 1 < frames.size() && frames[at].routine != c.inlined) ++at;
    // The search stops one short of the end, so that the caller's entry right after the match can
    // be read.
    ASSERT_LT(at + 1, frames.size()) << r.err;
    EXPECT_EQ(frames[at].line, std::to_string(c.inlinedLine)) << r.err;
    EXPECT_EQ(frames[at].source, "run_error_test.cpp");
    // Inlining leaves no call instruction and thus no return address of its own, so both entries
    // carry the same PC.
    EXPECT_EQ(frames[at + 1].pc, frames[at].pc);
    EXPECT_EQ(frames[at + 1].routine, c.caller);
    EXPECT_EQ(frames[at + 1].line, std::to_string(c.callerLine)) << r.err;
    EXPECT_EQ(frames[at + 1].source, "run_error_test.cpp");
  }
}

// A signal or a fault while error 29's traceback is being built, as the
// third frame line is reached: the lines complete by then are written,
// then, for a signal, its report without a traceback and with its status;
// a fault ends the traceback there and the run with the error it reports,
// also when that report is itself a signal's.
TEST(RunErrorTest, InterruptedTracebackKeepsTheDiagnostic) {
  const auto raise29 = [] { recordio::raiseRunError({RunErrorNumber::FileNotFound, 11, "/w/fort.11", ENOENT}); };
  const char* lines29 =
      "recio: No such file or directory\nrecio: severe (29): file not found, unit 11, file /w/fort.11\n";
  const struct {
    const char* what;
    std::function<void()> body;
    // A plain function pointer, so the probes cannot capture anything; the frame number is their
    // only input.
    void (*probe)(int) noexcept;
    const char* before;
    const char* after;
    int status;
  } cases[] = {
      {"termination signal", raise29,
       [](int frame) noexcept {
         // Frames are counted from 0, so 2 is the third, reached when two are complete.
         if (frame == 2) ::kill(::getpid(), SIGTERM);
       },
       lines29, "recio: error (78): process killed (SIGTERM)\n", 1},
      {"fault", raise29,
       [](int frame) noexcept {
         if (frame == 2) runerrortest::storeToBadAddress();
       },
       lines29, "", 29},
      {"fault in a signal's traceback", [] { runerrortest::storeToBadAddress(); },
       [](int frame) noexcept {
         // The run is already reporting a fault when this second one strikes; the status must
         // remain that of the first, 174.
         if (frame == 2) runerrortest::storeToBadAddress();
       },
       "recio: severe (174): SIGSEGV, segmentation fault occurred\n", "", 174},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = runInChild([&] {
      recordio::installSignalHandlers();
      // Set in the child only, and before the body runs, because the traceback calls it while it
      // is being built.
      recordio::tracebackProbe = c.probe;
      c.body();
    });
    EXPECT_EQ(r.exitStatus, c.status);
    const std::string before = c.before;
    ASSERT_EQ(r.err.substr(0, before.size()), before) << r.err;
    // With the leading lines cut off, the header is the first line left, hence index 0.
    const auto frames = tracebackAt(splitLines(r.err.substr(before.size())), 0);
    ASSERT_FALSE(frames.empty());
    // Inlined calls list several lines with one PC, and those count as a single frame: PCs A, A, B
    // give 2.
    std::size_t listed = 1;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      if (frames[i].pc != frames[i - 1].pc) ++listed;
    }
    EXPECT_EQ(listed, 2u) << r.err;
    // The closing text must be the very end of the output, so a signal's report has no traceback
    // after it.
    EXPECT_EQ(r.err.substr(r.err.size() - std::string(c.after).size()), c.after) << r.err;
  }
}

}  // namespace
