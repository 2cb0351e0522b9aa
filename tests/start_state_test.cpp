// The built program as scripts and job runners start it: standard
// descriptors closed, FIFOs whose partner opens before or after it, pipes
// whose reader has gone, a file-size limit with the pipe and file-size
// signals at their defaults. Whatever the start, no input table changes,
// nothing written is lost, and the status is the error number.
#include <gtest/gtest.h>

#include <fcntl.h>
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/file_state.h"

namespace {

using testsupport::ChildOptions;
using testsupport::ChildResult;
using Lines = std::vector<std::string>;

const char* const SAMPLE_NAMES[5] = {"v0kms.dat", "v1kms.dat", "v2kms.dat", "v4kms.dat", "v8kms.dat"};

const std::string& sample(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto [at, added] = cache.try_emplace(name);
  if (added) at->second = testsupport::readFile(std::string(OPACITY_EXAMPLES_DIR) + "/" + name);
  return at->second;
}

const std::string& table(int v) { return sample(SAMPLE_NAMES[v]); }
const std::string& merged() { return sample("merged.dat"); }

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

bool holds(pid_t pid, const std::string& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[4096];
    const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == file) return true;
  }
  return false;
}

char processState(pid_t pid) {
  std::string stat;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char text[512];
    stat.assign(text, std::fread(text, 1, sizeof text, f));
    std::fclose(f);
  }
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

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

std::array<std::string, 5> sampleTables() { return {table(0), table(1), table(2), table(3), table(4)}; }

// A diagnostic to a closed standard error goes nowhere; above all not into
// a table that took its descriptor.
TEST_F(StartState, ClosedStandardDescriptorsAreNeverATable) {
  const std::string badField = [] {
    std::string t = table(1);
    std::size_t at = 0;
    for (int i = 0; i < 13; ++i) at = t.find('\n', at) + 1;  // line 14, the first data line
    t.replace(at + 6, 5, "  abc");
    return t;
  }();
  const std::string shortTable = table(3).substr(0, table(3).rfind('\n', table(3).size() - 2) + 1);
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
        EXPECT_TRUE(testsupport::readFile(path("fort.2")) == merged()) << "merged table differs";
      } else {
        EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
      }
      for (int v = 0; v < 5; ++v) {
        if (!tables[v].empty()) testsupport::expectUnchanged(input(v), before[v]);
      }
    }
  }
}

// The partner: a process that opens the FIFO in its own direction, blocking
// like any program, and then writes a table into it or reads all it gets
// into a file.
pid_t startPartner(const std::string& fifo, bool writes, const std::string& data, const std::string& sink) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::signal(SIGPIPE, SIG_DFL);
  const int fd = open(fifo.c_str(), writes ? O_WRONLY : O_RDONLY);
  if (fd < 0) _exit(2);
  if (writes) {
    _exit(write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) ? 0 : 3);
  }
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  testsupport::writeFile(sink, got);
  _exit(0);
}

// Whoever opens first, program or partner, and however the two interleave,
// no byte is lost and the run ends once the partner is done. A partner that
// goes first is blocked in its open until the program's open releases it;
// under strace, which slows the program between its system calls, a
// partner released too early shows every time.
TEST_F(StartState, FifoPartnerInEitherOrder) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string strace = testsupport::findOnPath("strace");
  const std::string got = path("got.dat");
  for (const bool programReads : {true, false}) {
    for (const bool partnerFirst : {true, false}) {
      for (const bool traced : {false, true}) {
        if (traced && strace.empty()) {
          std::printf("strace is not installed: the traced runs are left out\n");
          continue;
        }
        const int repeats = traced ? 4 : 12;
        for (int i = 0; i < repeats; ++i) {
          SCOPED_TRACE(std::string(programReads ? "table from" : "merged table into") + " a FIFO, " +
                       (partnerFirst ? "partner first" : "program first") + (traced ? ", under strace" : "") +
                       ", run " + std::to_string(i + 1));
          writeTables(sampleTables());
          unlink(path("fort.2").c_str());
          unlink(got.c_str());
          ChildOptions o = options({{programReads ? "FORT11" : "FORT2", fifo}});
          if (traced) o.argv.insert(o.argv.begin(), {strace, "-f", "-qq", "-o", "/dev/null"});
          pid_t partner = -1;
          auto start = [&] { partner = startPartner(fifo, programReads, table(0), got); };
          if (partnerFirst) {
            start();
            ASSERT_TRUE(waitFor([&] { return waitChannel(partner) == "wait_for_partner"; }));
          } else {
            // The program is first once it holds the FIFO and sleeps,
            // waiting for the partner, or a little later where strace
            // hides it.
            o.whileRunning = [&](pid_t program) {
              if (traced) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
              } else {
                waitFor([&] { return holds(program, fifo) && processState(program) == 'S'; });
              }
              start();
            };
          }
          const ChildResult r = testsupport::runProgram(o);
          int partnerStatus = -1;
          if (partner > 0) {
            // A partner still blocked would never end: it is told to.
            if (!waitFor([&] { return waitpid(partner, &partnerStatus, WNOHANG) == partner; }, 10)) {
              kill(partner, SIGKILL);
              waitpid(partner, &partnerStatus, 0);
            }
          }
          EXPECT_EQ(r.termSignal, 0) << "the program did not end";
          EXPECT_EQ(r.exitStatus, 0) << r.err;
          EXPECT_TRUE(WIFEXITED(partnerStatus) && WEXITSTATUS(partnerStatus) == 0) << "partner " << partnerStatus;
          const std::string result = testsupport::readFile(programReads ? path("fort.2") : got);
          EXPECT_TRUE(result == merged()) << "merged table of " << result.size() << " bytes";
          if (HasFailure()) return;
        }
      }
    }
  }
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

}  // namespace
