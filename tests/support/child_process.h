// SPDX-License-Identifier: MIT
// Test support: run the built program, or a function of this test, in a
// child process with its own environment and working directory, and
// collect its standard output, standard error and how it ended; start a
// partner process beside a run (the other side of a FIFO). Every wait has a
// deadline, and nothing started here outlives the test process. Also small
// file helpers for scratch directories.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

struct ChildResult {
  int exitStatus = -1;    // exit status, or -1 when ended by a signal
  int termSignal = 0;     // the signal that ended it, or 0
  bool timedOut = false;  // killed at its deadline (the test has failed, saying so)
  std::string out;
  std::string err;
};

struct ChildOptions {
  std::vector<std::string> argv;  // for runProgram: argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> setEnv;
  std::vector<std::string> unsetEnv;
  std::string workDir;  // empty: stay in the current directory
  std::string stdinPath = "/dev/null";
  std::function<void()> inChild;            // runs in the child just before exec (or the function)
  std::function<void(pid_t)> whileRunning;  // runs in the parent once the child started
  // From the child's start, whileRunning included: past it the child's
  // process group is killed with SIGKILL and the test fails, naming it.
  int timeoutSeconds = 60;
};

// The built program run in workDir, with none of the unit variables
// (FORT0, FORT2, FORT11 .. FORT15) but those of env set.
ChildOptions programOptions(const std::string& workDir,
                            const std::vector<std::pair<std::string, std::string>>& env = {});

// Starts argv[0] with argv and the options, waits for it, returns what it did.
// The child runs in a process group of its own, which is killed once it has
// ended, and it is killed when the test process ends.
ChildResult runProgram(const ChildOptions& options);

// Runs body in a forked child (exit status 0 if body returns).
ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options = {});

// A fresh directory under TMPDIR (or /tmp); removed by removeTree.
std::string makeTempDir();

// A fresh directory, open to all, that the user of dropPrivileges can
// reach: under TMPDIR when that user may search every directory above it,
// else under /tmp. Throws, naming the directory in the way, when neither
// can be reached (a TMPDIR in a home of mode 0700, a root directory of
// mode 0700). Removed by removeTree too.
std::string makeTempDirForUnprivileged();

// "" when the user of dropPrivileges may search every directory from the
// root down to path, else which one stops it and why.
std::string closedToUnprivileged(const std::string& path);

// A copy of the built program in dir (one from makeTempDirForUnprivileged),
// which the user of dropPrivileges can run where the build tree is closed
// to it (a clone in a home of mode 0700); its path.
std::string copyProgramInto(const std::string& dir);

void removeTree(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The lines of text without their line feeds; a last line without one
// counts too.
std::vector<std::string> splitLines(const std::string& text);

// The path of the built opacity_merge executable.
std::string programPath();

// The full path of a program found on PATH, or "" when it is not installed.
std::string findOnPath(const char* name);

// Whether process pid waits on the FIFO at path: in its open, for a
// partner to come, or with the FIFO open.
bool waitsOn(pid_t pid, const std::string& path);

// Switches the child to an unprivileged user (nobody) where the process is
// root, and stays the user it is otherwise; returns false if that is
// impossible. For use in ChildOptions::inChild.
bool dropPrivileges();

// Whether a child can switch as dropPrivileges does (tried in one).
bool canDropPrivileges();

// A process beside a run, such as the other side of a FIFO: body runs in a
// forked child, in a process group of its own, with its standard
// descriptors on /dev/null (never the test's output) and no other
// descriptor of the test's, and it is killed when the test process ends. The group is killed, and the child reaped,
// when the object goes.
class PartnerProcess {
 public:
  PartnerProcess(std::string what, const std::function<void()>& body);
  PartnerProcess(const PartnerProcess&) = delete;
  PartnerProcess& operator=(const PartnerProcess&) = delete;
  ~PartnerProcess() { kill(); }

  pid_t pid() const { return pid_; }
  // Its wait status once it has ended within seconds; if it has not, it is
  // killed with its group, the test fails saying what it is and that it
  // was never released, and the result is empty.
  std::optional<int> await(int seconds);
  // For a partner that is meant to stay blocked: killed with its group.
  void kill();

 private:
  std::string what_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
