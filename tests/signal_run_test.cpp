// SPDX-License-Identifier: MIT
// The built program, and the record layer inside a test's own child, under
// signals: one diagnostic for the first signal and its status, a second
// signal during the handling ignored, and every connected unit closed in
// ascending unit number after the diagnostic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "recordio/os_calls.h"
#include "recordio/run/signals.h"
#include "recordio/transfer/unit_files.h"
#include "support/child_process.h"
#include "support/diagnostics.h"
#include "support/file_state.h"
#include "support/sample_tables.h"
#include "support/scratch_run.h"
#include "support/traceback_lines.h"

namespace {

using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::countDiagnostics;
using testsupport::expectUnchanged;
using testsupport::FileState;
using testsupport::fileState;
using testsupport::Lines;
using testsupport::realPath;
using testsupport::sampleMerged;
using testsupport::sampleTables;
using testsupport::splitLines;
using testsupport::tracebackHeader;

using SignalRun = testsupport::ScratchRun;

char processState(pid_t pid) {
  const std::string stat = [&] {
    try {
      return testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return std::string();
    }
  }();
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

bool hasOpen(pid_t pid, const std::string& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[PATH_MAX];
    const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == file) return true;
  }
  return false;
}

bool waitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// How the run ended: with status, or by SIGABRT where status is -1.
void expectEnd(const ChildResult& r, int status) {
  if (status < 0) {
    EXPECT_EQ(r.termSignal, SIGABRT);
  } else {
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, status);
  }
}

// A test runner started in the background hands interrupt and quit down as
// ignored, and the program leaves ignored signals so; its children start as
// from a terminal.
void startWithDefaultSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGQUIT, SIG_DFL);
}

// The program blocked on a FIFO that nobody writes, as unit 12 after unit 11
// was read, gets several signals at once: it is stopped, they are sent, and
// it is continued, so that the lowest-numbered (SIGSEGV before all) is
// delivered first and the others arrive during its handling, which ignores
// them: one diagnostic, the first signal's status.
TEST_F(SignalRun, SecondSignalDuringHandlingIsIgnored) {
  const struct {
    std::vector<int> send;
    const char* line;
    int status;  // -1: ended by SIGABRT
  } cases[] = {
      {{SIGTERM, SIGINT}, "recio: error (69): process interrupted (SIGINT)", 1},
      {{SIGTERM, SIGQUIT}, "recio: error (79): process quit (SIGQUIT)", -1},
      {{SIGINT, SIGSEGV, SIGTERM}, "recio: severe (174): SIGSEGV, segmentation fault occurred", 174},
  };
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeTables(sampleTables());
    const FileState before = fileState(inputPath(0));
    ChildOptions o = options({{"FORT12", fifo}});
    o.inChild = startWithDefaultSignals;
    bool blocked = false;
    o.whileRunning = [&](pid_t pid) {
      // Unit 11 read, and asleep: waiting for the FIFO to open or to bring data.
      blocked = waitFor([&] { return hasOpen(pid, realPath(inputPath(0))) && processState(pid) == 'S'; });
      if (!blocked) {
        kill(pid, SIGKILL);
        return;
      }
      kill(pid, SIGSTOP);
      waitFor([&] { return processState(pid) == 'T'; });
      for (int s : c.send) kill(pid, s);
      kill(pid, SIGCONT);
    };
    const ChildResult r = testsupport::runProgram(o);
    ASSERT_TRUE(blocked) << "the program never waited on the FIFO\n" << r.err;
    EXPECT_EQ(r.out, "");
    expectEnd(r, c.status);
    const Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], c.line);
    EXPECT_EQ(err[1], tracebackHeader());
    EXPECT_EQ(countDiagnostics(r.err), 1) << r.err;
    EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
    expectUnchanged(inputPath(0), before);
  }
}

// Inside the process: every connected unit is closed, in ascending unit
// number, after the signal's diagnostic; and a second signal sent from
// within that closing is ignored.
int closingSecondSignal = 0;

int closeAndTell(int fd) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "close %d\n", fd);
  if (::write(STDERR_FILENO, line, static_cast<std::size_t>(n)) != n) _exit(252);
  if (closingSecondSignal != 0) ::kill(::getpid(), closingSecondSignal);
  return ::close(fd);
}

TEST_F(SignalRun, SignalClosesEveryUnitAndIgnoresASecond) {
  writeTables(sampleTables());
  const struct {
    int first, second;
    const char* line;
    int status;  // -1: ended by SIGABRT
  } cases[] = {
      {SIGINT, SIGTERM, "recio: error (69): process interrupted (SIGINT)", 1},
      {SIGTERM, SIGINT, "recio: error (78): process killed (SIGTERM)", 1},
      {SIGQUIT, SIGTERM, "recio: error (79): process quit (SIGQUIT)", -1},
      {SIGSEGV, SIGINT, "recio: severe (174): SIGSEGV, segmentation fault occurred", 174},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ChildOptions o = options({{"FORT2", path("out.dat")}, {"FORT11", inputPath(0)}, {"FORT13", inputPath(1)}});
    o.whileRunning = [&](pid_t pid) {
      close(ready[1]);
      char byte = 0;
      if (read(ready[0], &byte, 1) == 1) kill(pid, c.first);
      close(ready[0]);
    };
    const int second = c.second;
    const ChildResult r = testsupport::runInChild(
        [&] {
          close(ready[0]);
          char line[64];
          int n = 0;
          for (int unit : {13, 2, 11}) {
            const int fd = recordio::connectUnit(unit, unit == 2).descriptor;
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %d", fd);
          }
          std::fprintf(stderr, "units 13 2 11 on%s\n", line);
          std::fflush(stderr);
          closingSecondSignal = second;
          recordio::osCalls.close = closeAndTell;
          startWithDefaultSignals();
          recordio::installSignalHandlers();
          if (write(ready[1], "r", 1) != 1) _exit(253);
          for (;;) pause();
        },
        o);
    expectEnd(r, c.status);
    const Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 6u) << r.err;
    int fd13 = 0, fd2 = 0, fd11 = 0;
    ASSERT_EQ(std::sscanf(err[0].c_str(), "units 13 2 11 on %d %d %d", &fd13, &fd2, &fd11), 3) << err[0];
    EXPECT_EQ(err[1], c.line);
    EXPECT_EQ(err[2], tracebackHeader());
    const Lines closes(err.end() - 3, err.end());
    EXPECT_EQ(closes,
              (Lines{"close " + std::to_string(fd2), "close " + std::to_string(fd11), "close " + std::to_string(fd13)}))
        << r.err;
    EXPECT_EQ(countDiagnostics(r.err), 1) << r.err;
  }
}

// The program that strace started, once it runs the program; -1 at the
// deadline. strace starts short-lived children of its own first, to learn
// what the kernel offers.
pid_t tracedProgram(pid_t strace) {
  const std::string program = realPath(testsupport::programPath());
  const std::string children = "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
  pid_t found = -1;
  waitFor([&] {
    std::string list;
    try {
      list = testsupport::readFile(children);
    } catch (const std::exception&) {
      return false;
    }
    for (std::size_t at = 0; at < list.size();) {
      const pid_t child = std::stoi(list.substr(at));
      char exe[PATH_MAX];
      const ssize_t n = readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe);
      if (n > 0 && std::string(exe, static_cast<std::size_t>(n)) == program) found = child;
      at = list.find(' ', at);
      at = at == std::string::npos ? list.size() : at + 1;
    }
    return found > 0;
  });
  return found;
}

// The program under strace, its write number `which` (of those on path,
// where given) held back for two seconds after the system has done it, so
// that a termination signal sent meanwhile arrives while that write is
// under way: the moment where, before, the run broke.
ChildOptions delayedWrite(ChildOptions o, const std::string& strace, int which, const std::string& path) {
  std::vector<std::string> argv = {strace, "-qq", "-o", "/dev/null"};
  if (!path.empty()) argv.insert(argv.end(), {"-P", path});
  argv.insert(argv.end(), {"-e", "trace=write", "-e", "inject=write:delay_exit=2000000:when=" + std::to_string(which)});
  o.argv.insert(o.argv.begin(), argv.begin(), argv.end());
  o.timeoutSeconds = 60;
  return o;
}

// A termination signal while the first record goes over an older, longer
// table: the file is a prefix of the new table afterwards, never the new
// title in front of the old table's rest.
TEST_F(SignalRun, SignalInTheFirstWriteLeavesAPrefixOfTheTable) {
  const std::string strace = testsupport::findOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "missing: strace is not installed (script/bootstrap test installs it)";
  writeTables(sampleTables());
  std::string old;
  for (int i = 0; i < 6000; ++i) old += "OLD CONTENT OLD CONTENT OLD CONTENT\n";
  const std::string table = path("fort.2");
  testsupport::writeFile(table, old);
  const std::string title = sampleMerged().substr(0, sampleMerged().find('\n') + 1);
  ChildOptions o = delayedWrite(options(), strace, 1, realDir_ + "/fort.2");
  bool sent = false;
  o.whileRunning = [&](pid_t pid) {
    const pid_t program = tracedProgram(pid);
    // The first record is in the file: its write waits to return.
    if (program > 0 && waitFor([&] { return testsupport::readFile(table).starts_with(title); })) {
      sent = kill(program, SIGTERM) == 0;
    }
  };
  const ChildResult r = testsupport::runProgram(o);
  ASSERT_TRUE(sent) << "the first record never arrived\n" << r.err;
  expectEnd(r, 1);
  EXPECT_EQ(splitLines(r.err).at(0), "recio: error (78): process killed (SIGTERM)") << r.err;
  const std::string after = testsupport::readFile(table);
  // The signal comes once the new title is in the file, so the old bytes
  // may no longer follow it: what is there is a prefix of the new table.
  EXPECT_TRUE(sampleMerged().starts_with(after)) << after.size() << " bytes, beginning " << after.substr(0, 80);
}

// A termination signal while a severe diagnostic is written: its reason
// line (write 1) or its block (write 2). What was composed appears once,
// the block with its whole traceback, and the signal's report after it.
// A signal during the reason line comes before the traceback is built, so
// the severe line stands alone. Standard error is a file, so that the test
// sees when the write is under way.
TEST_F(SignalRun, SignalInADiagnosticsWriteRepeatsNothing) {
  const std::string strace = testsupport::findOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "missing: strace is not installed (script/bootstrap test installs it)";
  const std::string reason = "recio: No such file or directory";
  const std::string severe = "recio: severe (29): file not found, unit 13, file " + realDir_ + "/fort.13";
  const struct {
    int write;
    std::string arrived;  // what the file holds once the write is under way
    bool withTraceback;
  } cases[] = {{1, reason, false}, {2, severe, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("a signal in write " + std::to_string(c.write));
    writeTables(sampleTables());
    ASSERT_EQ(unlink(inputPath(2).c_str()), 0);
    const std::string errFile = path("err.txt");
    ChildOptions o = delayedWrite(options(), strace, c.write, "");
    o.inChild = [errFile] {
      const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(250);
      close(fd);
    };
    bool sent = false;
    o.whileRunning = [&](pid_t pid) {
      const pid_t program = tracedProgram(pid);
      if (program > 0 && waitFor([&] { return testsupport::readFile(errFile).find(c.arrived) != std::string::npos; })) {
        sent = kill(program, SIGTERM) == 0;
      }
    };
    const ChildResult r = testsupport::runProgram(o);
    const std::string err = testsupport::readFile(errFile);
    ASSERT_TRUE(sent) << "the write never came\n" << err;
    expectEnd(r, 1);
    const Lines lines = splitLines(err);
    ASSERT_GE(lines.size(), 3u) << err;
    EXPECT_EQ(lines[0], reason);
    EXPECT_EQ(lines[1], severe);
    std::size_t next = 2;
    if (c.withTraceback) {
      const auto frames = testsupport::tracebackAt(lines, 2);
      ASSERT_FALSE(frames.empty()) << err;
      EXPECT_EQ(frames.back().routine.rfind("_start", 0), 0u) << "the block's traceback is cut short\n" << err;
      next += 1 + frames.size();
    }
    ASSERT_LT(next, lines.size()) << err;
    EXPECT_EQ(lines[next], "recio: error (78): process killed (SIGTERM)") << err;
    EXPECT_EQ(countDiagnostics(err), 2) << err;
  }
}

}  // namespace
