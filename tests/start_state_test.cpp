// SPDX-License-Identifier: MIT
// The built program as scripts and job runners start it: standard
// descriptors closed, FIFOs whose partner opens before or after it, pipes
// whose reader has gone, a file-size limit with the pipe and file-size
// signals at their defaults. Whatever the start, no input table changes,
// nothing written is lost, and the status is the error number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/file_state.h"
#include "support/sample_tables.h"

namespace {

using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::PartnerProcess;
using Lines = std::vector<std::string>;
using testsupport::sampleMerged;
using testsupport::sampleTables;

// The kernel's name for the place where a process waits; a blocked FIFO
// open waits in wait_for_partner.
std::string waitChannel(pid_t pid) {
  char text[64] = {};
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/wchan").c_str(), "r")) {
    text[std::fread(text, 1, sizeof text - 1, f)] = '\0';
    std::fclose(f);
  }
  return text;
}

// The status of a child that cannot set up its run, which no run ends with.
constexpr int CANNOT_SET_UP = 77;

bool waitFor(const std::function<bool()>& condition, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class StartState : public testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::makeTempDir(); }
  void TearDown() override { testsupport::removeTree(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string input(int v) const { return path("fort." + std::to_string(11 + v)); }

  void writeTables(const std::array<std::string, 5>& tables) {
    for (int v = 0; v < 5; ++v) {
      unlink(input(v).c_str());
      if (tables[v].empty()) continue;  // a missing table
      testsupport::writeFile(input(v), tables[v]);
      testsupport::ageFile(input(v));
    }
  }

  ChildOptions options(const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    ChildOptions o = testsupport::programOptions(dir_, env);
    o.timeoutSeconds = 60;
    return o;
  }

  std::string dir_;
};

// A diagnostic to a closed standard error goes nowhere; above all not into
// a table that took its descriptor.
TEST_F(StartState, ClosedStandardDescriptorsAreNeverATable) {
  const std::string badField = [] {
    std::string t = sampleTables()[1];
    std::size_t at = 0;
    for (int i = 0; i < 13; ++i) at = t.find('\n', at) + 1;  // line 14, the first data line
    t.replace(at + 6, 5, "  abc");
    return t;
  }();
  const std::string& fourth = sampleTables()[3];
  const std::string shortTable = fourth.substr(0, fourth.rfind('\n', fourth.size() - 2) + 1);
  const struct {
    const char* what;
    int v;  // the table that is changed, or -1
    std::string content;
    int status;
  } runs[] = {
      {"complete run", -1, "", 0},
      {"missing table", 2, "", 29},
      {"bad field", 1, badField, 64},
      {"short table", 3, shortTable, 24},
  };
  const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1}, {0, 1, 2}};
  for (const auto& closed : closings) {
    std::string which;
    for (int fd : closed) which += std::to_string(fd) + " ";
    for (const auto& run : runs) {
      SCOPED_TRACE("closed " + which + "; " + run.what);
      std::array<std::string, 5> tables = sampleTables();
      if (run.v >= 0) tables[run.v] = run.content;
      writeTables(tables);
      std::array<testsupport::FileState, 5> before;
      for (int v = 0; v < 5; ++v) before[v] = testsupport::fileState(input(v));
      unlink(path("fort.2").c_str());

      ChildOptions o = options();
      o.inChild = [closed] {
        for (int fd : closed) close(fd);
      };
      const ChildResult r = testsupport::runProgram(o);
      EXPECT_EQ(r.termSignal, 0);
      EXPECT_EQ(r.exitStatus, run.status) << r.err;
      const bool errorOpen = closed.back() != 2;
      if (errorOpen && run.status != 0) {
        EXPECT_NE(r.err.find("(" + std::to_string(run.status) + ")"), std::string::npos) << r.err;
      }
      if (run.status == 0) {
        EXPECT_TRUE(testsupport::readFile(path("fort.2")) == sampleMerged()) << "merged table differs";
      } else {
        EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
      }
      for (int v = 0; v < 5; ++v) {
        if (!tables[v].empty()) testsupport::expectUnchanged(input(v), before[v]);
      }
    }
  }
}

// What a FIFO's partner does once its open has returned: the partner opens
// in its own direction, waiting like any program.
enum class Partner { OpensAndCloses, WritesPart, WritesAll, ReadsOneRecord, ReadsAll };

// How long a partner may take to end once the run has ended, or to be
// released while it runs: far more than a sound run needs, less than the
// run's own deadline.
constexpr int PARTNER_SECONDS = 5;

std::unique_ptr<PartnerProcess> startPartner(const std::string& fifo, bool writes, Partner kind,
                                             const std::string& sink) {
  const char* acts[] = {"opens and closes", "writes half a table", "writes a whole table", "reads one record",
                        "reads all"};
  const std::string what = std::string("the FIFO's ") + (writes ? "writer" : "reader") + " that " +
                           acts[static_cast<int>(kind)];
  return std::make_unique<PartnerProcess>(what, [fifo, writes, kind, sink] {
    std::signal(SIGPIPE, SIG_DFL);
    const int fd = open(fifo.c_str(), writes ? O_WRONLY : O_RDONLY);
    if (fd < 0) _exit(2);
    if (kind == Partner::WritesAll || kind == Partner::WritesPart) {
      const std::string& first = sampleTables()[0];
      const std::string data = kind == Partner::WritesAll ? first : first.substr(0, first.size() / 2);
      _exit(write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) ? 0 : 3);
    }
    if (kind == Partner::ReadsOneRecord) {
      for (char c = 0; c != '\n';) {
        if (read(fd, &c, 1) != 1) _exit(4);
      }
    }
    if (kind == Partner::ReadsAll) {
      std::string got;
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
      testsupport::writeFile(sink, got);
    }
  });
}

bool waitsForPartner(pid_t pid) { return waitChannel(pid) == "wait_for_partner"; }

// Every partner of a plain reader or writer, in either order, through the
// FIFO's name or through the standard descriptor the program inherited: the
// run ends in the status that a reader or writer like cat would meet, and
// what was sent arrives whole. A partner that goes first waits in its open
// until the program's open releases it; a program that goes first waits in
// its own open (or, for a standard descriptor, in the open made for it).
// Given a command that runs the program slowed between its system calls,
// every case is run so.
class FifoPartners : public StartState {
 protected:
  void expectEveryPartnerEndsTheRun(const std::vector<std::string>& slowedBy = {}) {
    const bool slowed = !slowedBy.empty();
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string got = path("got.dat");
    const struct {
      Partner partner;
      const char* what;
      int status;
    } partners[] = {
        {Partner::OpensAndCloses, "writer that opens and closes", 24},
        {Partner::WritesPart, "writer of half a table", 24},
        {Partner::WritesAll, "writer of a whole table", 0},
        {Partner::OpensAndCloses, "reader that opens and closes", 38},
        {Partner::ReadsOneRecord, "reader of one record", 38},
        {Partner::ReadsAll, "reader that stays", 0},
    };
    for (std::size_t i = 0; i < std::size(partners); ++i) {
      const auto& p = partners[i];
      const bool programReads = i < 3;
      const Partner kind = p.partner;
      for (const bool inherited : {false, true}) {
        for (const bool partnerFirst : {true, false}) {
          SCOPED_TRACE(std::string(p.what) + (inherited ? ", on the standard descriptor" : ", by name") +
                       (partnerFirst ? ", partner first" : ", program first"));
          writeTables(sampleTables());
          unlink(path("fort.2").c_str());
          unlink(got.c_str());
          const char* variable = programReads ? "FORT11" : "FORT2";
          ChildOptions o = options({{variable, inherited ? (programReads ? "/dev/stdin" : "/dev/stdout") : fifo}});
          o.timeoutSeconds = 15;  // a run that hangs is ended, and fails
          if (inherited && programReads) o.stdinPath = fifo;
          if (inherited && !programReads) {
            o.inChild = [fifo] {
              const int fd = open(fifo.c_str(), O_WRONLY);
              if (fd < 0 || dup2(fd, 1) < 0) _exit(250);
            };
          }
          o.argv.insert(o.argv.begin(), slowedBy.begin(), slowedBy.end());
          std::unique_ptr<PartnerProcess> partner;
          auto start = [&] { partner = startPartner(fifo, programReads, kind, got); };
          if (partnerFirst) {
            start();
            ASSERT_TRUE(waitFor([&] { return waitsForPartner(partner->pid()); }))
                << "the partner never came to wait in its open";
          } else {
            o.whileRunning = [&](pid_t program) {
              if (slowed && !inherited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
              } else {
                EXPECT_TRUE(waitFor([&] { return waitsForPartner(program); }, 10))
                    << "the program never came to wait in its open";
              }
              start();
            };
          }
          const ChildResult r = testsupport::runProgram(o);
          ASSERT_TRUE(partner) << "the partner was never started";
          const std::optional<int> partnerStatus = partner->await(PARTNER_SECONDS);
          EXPECT_EQ(r.termSignal, 0) << "the program did not end";
          EXPECT_EQ(r.exitStatus, p.status) << r.err;
          EXPECT_TRUE(partnerStatus && WIFEXITED(*partnerStatus)) << "partner " << partnerStatus.value_or(-1);
          if (p.status == 38) {
            EXPECT_EQ(r.err.rfind("recio: Broken pipe\nrecio: severe (38): error during write, unit 2, file ", 0), 0u)
                << r.err;
          }
          if (p.status == 24) {
            EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
          }
          if (p.status == 0) {
            const std::string result = testsupport::readFile(programReads ? path("fort.2") : got);
            EXPECT_TRUE(result == sampleMerged()) << "merged table of " << result.size() << " bytes";
          }
          if (HasFailure()) return;
        }
      }
    }
  }
};

TEST_F(FifoPartners, EndTheRunAsForAnyReaderOrWriter) { expectEveryPartnerEndsTheRun(); }

// Slowed by strace, which delays the calls that open and inspect the units.
TEST_F(FifoPartners, EndTheRunOfASlowedProgram) {
  const std::string strace = testsupport::findOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "missing: strace is not installed (script/bootstrap test installs it)";
  expectEveryPartnerEndsTheRun(
      {strace, "-f", "-qq", "-o", "/dev/null", "-e", "inject=openat,newfstatat,fcntl:delay_enter=30000"});
}

// Broken pipes and the file-size limit, with their signals at the default a
// shell leaves them at: the run reports error 38 with the system's reason
// and ends with 38, never by the signal. A diagnostic that cannot be written
// is lost, and the status is still the error number.
TEST_F(StartState, PipeAndFileSizeSignalsBecomeErrorNumbers) {
  // Standard output or error onto a pipe whose reader has gone.
  auto deadPipeOn = [](int fd) {
    return [fd] {
      int ends[2];
      if (pipe(ends) != 0) _exit(250);
      close(ends[0]);
      dup2(ends[1], fd);
      close(ends[1]);
    };
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::function<void()> inChild;
    bool missingTable;
    int status;
    std::string osLine;  // "" : standard error is the dead pipe
  } cases[] = {
      {"merged table into a pipe without reader",
       {{"FORT2", "/dev/stdout"}},
       deadPipeOn(1),
       false,
       38,
       "recio: Broken pipe"},
      {"file-size limit",
       {},
       [] {
         const rlimit limit{1000, 1000};
         if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(251);
       },
       false,
       38,
       "recio: File too large"},
      {"standard error a pipe without reader, missing table", {}, deadPipeOn(2), true, 29, ""},
      {"standard error and the merged table pipes without reader",
       {{"FORT2", "/dev/stderr"}},
       deadPipeOn(2),
       false,
       38,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<std::string, 5> tables = sampleTables();
    if (c.missingTable) tables[2].clear();
    writeTables(tables);
    unlink(path("fort.2").c_str());
    ChildOptions o = options(c.env);
    o.inChild = [&c] {
      std::signal(SIGPIPE, SIG_DFL);
      std::signal(SIGXFSZ, SIG_DFL);
      c.inChild();
    };
    const ChildResult r = testsupport::runProgram(o);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (!c.osLine.empty()) {
      const Lines err = testsupport::splitLines(r.err);
      ASSERT_GE(err.size(), 2u) << r.err;
      EXPECT_EQ(err[0], c.osLine);
      EXPECT_EQ(err[1].rfind("recio: severe (38): error during write, unit 2, file ", 0), 0u) << err[1];
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// A name for one of the process's own descriptors means that descriptor
// where opening it anew would act otherwise: a log opened for appending
// keeps its old lines with the table after them. A regular file given for
// reading is opened anew, so five units naming standard input each read it
// whole.
TEST_F(StartState, OwnDescriptorNamesMeanTheDescriptor) {
  writeTables(sampleTables());
  const std::string log = path("run.log");
  testsupport::writeFile(log, "earlier line 1\nearlier line 2\n");
  ChildOptions o = options({{"FORT2", "/dev/stdout"}});
  o.inChild = [log] {
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(250);
  };
  ChildResult r = testsupport::runProgram(o);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(testsupport::readFile(log) == "earlier line 1\nearlier line 2\n" + sampleMerged()) << "log changed";

  // Every table the same one: the merged table then has the first table's
  // coefficients in all five columns, which the program does not care about.
  std::vector<std::pair<std::string, std::string>> env;
  for (int unit = 11; unit <= 15; ++unit) env.emplace_back("FORT" + std::to_string(unit), "/dev/stdin");
  ChildOptions all = options(env);
  all.stdinPath = input(0);
  r = testsupport::runProgram(all);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// The merged table into the very FIFO an input table came from: once the
// outside reader leaves, the write fails, since the input unit no longer
// holds the FIFO as a reader of the program's own output.
TEST_F(StartState, SameFifoAsInputAndOutput) {
  writeTables(sampleTables());
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildOptions o = options({{"FORT11", fifo}, {"FORT2", fifo}});
  o.timeoutSeconds = 15;
  o.whileRunning = [&](pid_t) {
    if (!startPartner(fifo, true, Partner::WritesAll, "")->await(PARTNER_SECONDS)) return;
    startPartner(fifo, false, Partner::ReadsOneRecord, "")->await(PARTNER_SECONDS);
  };
  const ChildResult r = testsupport::runProgram(o);
  EXPECT_EQ(r.termSignal, 0) << "the program did not end";
  EXPECT_EQ(r.exitStatus, 38) << r.err;
  EXPECT_EQ(r.err.rfind("recio: Broken pipe\n", 0), 0u) << r.err;
}

// A FIFO that the user may only read takes no merged table (47) and
// releases no reader that waits on it; one the user may only write takes
// it. Both belong to another user, so the run switches to an unprivileged
// one, in a directory that user can reach, with a copy of the program there
// (the build tree may lie in a home closed to others).
TEST_F(StartState, FifosOpenInOneDirectionOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "machine: not root, so the FIFOs of another user cannot be made";
  const std::string dir = testsupport::makeTempDirForUnprivileged();
  const std::string program = testsupport::copyProgramInto(dir);
  ASSERT_EQ(testsupport::closedToUnprivileged(program), "");
  for (int v = 0; v < 5; ++v) testsupport::writeFile(dir + "/fort." + std::to_string(11 + v), sampleTables()[v]);
  const struct {
    mode_t mode;
    int status;
  } cases[] = {{0644, 47}, {0622, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status == 47 ? "a FIFO the user may only read" : "a FIFO the user may only write");
    const std::string fifo = dir + "/fort.2";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), c.mode), 0);
    ASSERT_EQ(chmod(fifo.c_str(), c.mode), 0);
    const std::string got = dir + "/got.dat";
    const std::unique_ptr<PartnerProcess> reader = startPartner(fifo, false, Partner::ReadsAll, got);
    ASSERT_TRUE(waitFor([&] { return waitsForPartner(reader->pid()); })) << "the reader never came to wait";
    ChildOptions o = testsupport::programOptions(dir);
    o.argv = {program};
    o.timeoutSeconds = 15;
    o.inChild = [] {
      if (!testsupport::dropPrivileges()) _exit(CANNOT_SET_UP);
    };
    const ChildResult r = testsupport::runProgram(o);
    if (r.exitStatus == CANNOT_SET_UP) {
      testsupport::removeTree(dir);
      GTEST_SKIP() << "machine: root cannot switch to user nobody here";
    }
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (c.status == 47) {
      EXPECT_EQ(r.err.rfind("recio: severe (47): write to READONLY file, unit 2, file " + fifo + "\n", 0), 0u) << r.err;
      EXPECT_TRUE(waitsForPartner(reader->pid())) << "the reader was released";
      reader->kill();
    } else {
      reader->await(PARTNER_SECONDS);
      EXPECT_TRUE(testsupport::fileExists(got) && testsupport::readFile(got) == sampleMerged())
          << "merged table differs";
    }
  }
  testsupport::removeTree(dir);
}

// With /dev/null missing, as in a minimal container, a closed standard
// descriptor cannot be taken, and the run ends with 30 before anything is
// opened; the diagnostic goes to a standard error that nobody reads, and
// the process is not killed by the broken pipe. /dev is hidden in a mount
// namespace of the run's own; made private first, so that the mount over
// it stays there (only /dev: in a chroot the root is no mount point).
TEST_F(StartState, NoNullDeviceWithStandardErrorADeadPipe) {
  writeTables(sampleTables());
  ChildOptions o = options();
  o.inChild = [] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
      _exit(CANNOT_SET_UP);
    }
    int ends[2];
    if (pipe(ends) != 0) _exit(250);
    close(ends[0]);
    dup2(ends[1], 2);
    close(ends[1]);
    close(0);
  };
  const ChildResult r = testsupport::runProgram(o);
  if (r.exitStatus == CANNOT_SET_UP) {
    GTEST_SKIP() << "machine: no mount namespace with /dev hidden can be made here (that needs root, and /dev a "
                    "mount point)";
  }
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitStatus, 30);
  EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
}

// A name reaches one of the program's own descriptors however it is
// spelt, and one that reaches a descriptor the run opened for a unit names
// no file at all. Each row but the guards at the end once ended in damage:
// the merged table written over an input table with status 0, an input
// read twice, or a log cut from byte 0.
TEST_F(StartState, DescriptorNamesByWhatTheyReach) {
  const std::string log = path("run.log");
  const std::string earlier = "earlier line 1\nearlier line 2\n";
  ASSERT_EQ(symlink("/dev/stdout", path("out-link").c_str()), 0);
  ASSERT_EQ(symlink("/dev", path("d").c_str()), 0);
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  enum class Setup { Plain, FifoInput, LogOnStandardOutput, LogOnThree, StandardOutputClosed };
  const struct {
    const char* what;
    const char* variable;
    std::string name;  // "PID" stands for the program's process id
    Setup setup;
    int status;
  } rows[] = {
      {"merged table onto unit 11's descriptor", "FORT2", "/dev/fd/3", Setup::Plain, 29},
      {"merged table onto unit 11's descriptor through /proc", "FORT2", "/proc/self/fd/3", Setup::Plain, 29},
      {"merged table onto unit 15's descriptor, spelt anew", "FORT2", "/dev//fd/./7", Setup::Plain, 29},
      {"unit 12 onto unit 11's descriptor", "FORT12", "/dev/fd/3", Setup::Plain, 29},
      {"merged table onto unit 11's FIFO", "FORT2", "/dev/fd/3", Setup::FifoInput, 29},
      {"/dev/fd//1", "FORT2", "/dev/fd//1", Setup::LogOnStandardOutput, 0},
      {"//dev/stdout", "FORT2", "//dev/stdout", Setup::LogOnStandardOutput, 0},
      {"/dev//stdout", "FORT2", "/dev//stdout", Setup::LogOnStandardOutput, 0},
      {"/dev/./stdout", "FORT2", "/dev/./stdout", Setup::LogOnStandardOutput, 0},
      {"/proc/self/fd//1", "FORT2", "/proc/self/fd//1", Setup::LogOnStandardOutput, 0},
      {"/proc/self/./fd/1", "FORT2", "/proc/self/./fd/1", Setup::LogOnStandardOutput, 0},
      {"/proc/thread-self/fd/1", "FORT2", "/proc/thread-self/fd/1", Setup::LogOnStandardOutput, 0},
      {"/proc/<own id>/fd/1", "FORT2", "/proc/PID/fd/1", Setup::LogOnStandardOutput, 0},
      {"/dev/../dev/stdout", "FORT2", "/dev/../dev/stdout", Setup::LogOnStandardOutput, 0},
      {"a link to /dev/stdout", "FORT2", path("out-link"), Setup::LogOnStandardOutput, 0},
      {"through a link to /dev", "FORT2", path("d/stdout"), Setup::LogOnStandardOutput, 0},
      {"guard: an inherited descriptor 3 >> log", "FORT2", "/dev/fd/3", Setup::LogOnThree, 0},
      {"guard: standard output closed", "FORT2", "/dev/stdout", Setup::StandardOutputClosed, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeTables(sampleTables());
    std::array<testsupport::FileState, 5> before;
    for (int v = 0; v < 5; ++v) before[v] = testsupport::fileState(input(v));
    unlink(path("fort.2").c_str());
    testsupport::writeFile(log, earlier);

    ChildOptions o = options({{row.variable, row.name}});
    const std::string variable = row.variable;
    const std::string name = row.name;
    const Setup setup = row.setup;
    o.inChild = [&log, variable, name, setup] {
      // The units then take descriptors 3 to 7 whatever the test inherited.
      closefrom(3);
      if (const std::size_t at = name.find("PID"); at != std::string::npos) {
        std::string own = name;
        own.replace(at, 3, std::to_string(getpid()));  // exec keeps the id
        setenv(variable.c_str(), own.c_str(), 1);
      }
      if (setup == Setup::StandardOutputClosed) close(1);
      if (setup != Setup::LogOnStandardOutput && setup != Setup::LogOnThree) return;
      const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || dup2(fd, setup == Setup::LogOnThree ? 3 : 1) < 0) _exit(250);
      if (fd != 3) close(fd);
    };
    o.timeoutSeconds = 15;
    std::unique_ptr<PartnerProcess> writer;
    if (setup == Setup::FifoInput) {
      unlink(input(0).c_str());
      ASSERT_EQ(rename(fifo.c_str(), input(0).c_str()), 0);
      o.whileRunning = [&](pid_t) { writer = startPartner(input(0), true, Partner::WritesAll, ""); };
    }
    const ChildResult r = testsupport::runProgram(o);
    if (writer) writer->await(PARTNER_SECONDS);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, row.status) << r.err;
    if (row.status == 29) {
      const std::string unit = variable == "FORT2" ? "2" : "12";
      EXPECT_EQ(r.err.rfind("recio: No such file or directory\nrecio: severe (29): file not found, unit " + unit +
                                ", file " + name + "\n",
                            0),
                0u)
          << r.err;
    }
    if (setup == Setup::LogOnStandardOutput || setup == Setup::LogOnThree) {
      EXPECT_TRUE(testsupport::readFile(log) == earlier + sampleMerged()) << "the log lost its lines or the table";
    }
    EXPECT_FALSE(testsupport::fileExists(path("fort.2")));  // no row writes a fort.2
    for (int v = setup == Setup::FifoInput ? 1 : 0; v < 5; ++v) testsupport::expectUnchanged(input(v), before[v]);
    if (setup == Setup::FifoInput) {
      unlink(input(0).c_str());
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
  }
}

// Standard input taken by unit 11 from the FIFO that the merged table then
// goes to by name: once the outside reader leaves, the write fails, since
// descriptor 0 no longer holds the FIFO as a reader of the program's own
// output.
TEST_F(StartState, SameFifoAsStandardInputAndOutput) {
  writeTables(sampleTables());
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildOptions o = options({{"FORT11", "/dev/stdin"}, {"FORT2", fifo}});
  o.stdinPath = fifo;  // the child's open waits for the writer below
  o.timeoutSeconds = 15;
  o.whileRunning = [&](pid_t program) {
    // Once the writer is gone the program is past its standard input's
    // open; then it waits for a reader in the merged table's open, or, as
    // its own reader, in a write that has filled the FIFO.
    if (!startPartner(fifo, true, Partner::WritesAll, "")->await(PARTNER_SECONDS)) return;
    waitFor([&] { return waitsForPartner(program) || waitChannel(program) == "pipe_write"; }, PARTNER_SECONDS);
    startPartner(fifo, false, Partner::ReadsOneRecord, "")->await(PARTNER_SECONDS);
  };
  const ChildResult r = testsupport::runProgram(o);
  EXPECT_EQ(r.termSignal, 0) << "the program did not end";
  EXPECT_EQ(r.exitStatus, 38) << r.err;
  EXPECT_EQ(r.err.rfind("recio: Broken pipe\n", 0), 0u) << r.err;
}

// The same FIFO reached for the merged table through a descriptor the run
// inherited (/dev/fd/5, open for writing): descriptor 0 no longer reads the
// program's own output, so with no other reader the first write fails.
TEST_F(StartState, SameFifoAsStandardInputAndAnInheritedDescriptor) {
  writeTables(sampleTables());
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildOptions o = options({{"FORT11", "/dev/stdin"}, {"FORT2", "/dev/fd/5"}});
  o.stdinPath = fifo;  // the child's open waits for the writer below
  o.inChild = [&] {
    // Descriptor 0 is this FIFO's reader, so this open does not wait.
    const int writer = open(fifo.c_str(), O_WRONLY);
    if (writer < 0 || dup2(writer, 5) != 5) _exit(126);
    if (writer != 5) close(writer);
  };
  o.timeoutSeconds = 15;
  o.whileRunning = [&](pid_t) { startPartner(fifo, true, Partner::WritesAll, "")->await(PARTNER_SECONDS); };
  const ChildResult r = testsupport::runProgram(o);
  EXPECT_EQ(r.termSignal, 0) << "the program did not end";
  EXPECT_EQ(r.exitStatus, 38) << r.err;
  EXPECT_EQ(r.err.rfind("recio: Broken pipe\n", 0), 0u) << r.err;
}

}  // namespace
