// SPDX-License-Identifier: MIT
#include "support/child_process.h"
#include "support/emulated_target.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace testsupport {
namespace {

// nobody and nogroup, whom dropPrivileges becomes.
constexpr uid_t UNPRIVILEGED_UID = 65534;
constexpr gid_t UNPRIVILEGED_GID = 65534;

using Clock = std::chrono::steady_clock;

// Killed with SIGKILL when the test process ends, however it ends (ctest
// kills a test at its limit with SIGKILL, which nothing can catch). Set
// last before the exec or the body: a change of user clears it.
void dieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(252);  // the parent ended before the line above
}

void prepareChild(const ChildOptions& options, int outFd, int errFd, pid_t parent) {
  // A group of its own, so that a run that hangs is ended with everything
  // it started (a program under strace goes on when strace is killed).
  setpgid(0, 0);
  for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
  for (const auto& [name, value] : options.setEnv) setenv(name.c_str(), value.c_str(), 1);
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(250);
  int in = open(options.stdinPath.c_str(), O_RDONLY);
  if (in >= 0) {
    dup2(in, 0);
    close(in);
  }
  dup2(outFd, 1);
  dup2(errFd, 2);
  close(outFd);
  close(errFd);
  signal(SIGPIPE, SIG_DFL);
  if (options.inChild) options.inChild();
  dieWithParent(parent);
}

// Kills a child's process group at a deadline, from a thread of its own, so
// that the deadline holds while the parent is busy in whileRunning. The
// kill happens only before stop(), and so always before the child is
// reaped: its group's id cannot have been given to another.
class Deadline {
 public:
  Deadline(pid_t pid, int seconds)
      : watch_([this, pid, at = Clock::now() + std::chrono::seconds(seconds)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!woken_.wait_until(lock, at, [this] { return stopped_; })) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            passedAt_ = Clock::now();
            passed_ = true;
          }
        }) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() { stop(); }

  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    woken_.notify_all();
    if (watch_.joinable()) watch_.join();
  }
  // Whether the deadline passed at least grace ago.
  bool passed(std::chrono::milliseconds grace = {}) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return passed_ && Clock::now() - passedAt_ >= grace;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;
  bool passed_ = false;
  Clock::time_point passedAt_;
  std::thread watch_;  // last: it uses the members above
};

// Kills a child's process group when the test process ends, however it
// ends: a process of its own, waiting for the signal that its parent's end
// sends it. A child's death signal reaches the child only, and not what it
// started (the program under strace goes on when strace dies). Dismissed
// before the child is reaped, so that the group's id is still the child's
// whenever the guard kills it.
class GroupGuard {
 public:
  explicit GroupGuard(pid_t group) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close_range(0, ~0U, 0);  // no end of the test's output pipe, no FIFO
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      pthread_sigmask(SIG_BLOCK, &term, nullptr);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int signal = 0;
      if (getppid() == parent) sigwait(&term, &signal);
      ::kill(-group, SIGKILL);
      _exit(0);
    }
  }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;
  ~GroupGuard() { dismiss(); }

  void dismiss() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Whether the child has ended, without reaping it.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

ChildResult runForked(const ChildOptions& options, const std::function<void()>& body, const std::string& what) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    prepareChild(options, outPipe[1], errPipe[1], parent);
    body();
    _exit(0);
  }
  setpgid(pid, pid);  // as the child does, so that a kill from here finds the group
  close(outPipe[1]);
  close(errPipe[1]);
  GroupGuard guard(pid);
  Deadline deadline(pid, options.timeoutSeconds);
  if (options.whileRunning) {
    try {
      options.whileRunning(pid);
    } catch (...) {
      // The test ends here: nothing it started may outlive it.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      close(outPipe[0]);
      close(errPipe[0]);
      deadline.stop();
      guard.dismiss();
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      throw;
    }
  }

  ChildResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // Until the child has ended and its output is read; past the deadline,
  // a little longer for what the kill left in the pipes, however long
  // something else holds them.
  for (bool ended = false; !(ended && open == 0) && !deadline.passed(std::chrono::seconds(2));) {
    int ready = poll(fds, 2, open > 0 ? 100 : 10);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    ended = ended || hasEnded(pid);
  }
  deadline.stop();
  result.timedOut = deadline.passed();
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  // What the child left in its group goes with it; the group's id is still
  // the child's until it is reaped.
  kill(-pid, SIGKILL);
  if (!hasEnded(pid)) kill(pid, SIGKILL);
  guard.dismiss();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  if (result.timedOut) {
    ADD_FAILURE() << what << " had not ended after " << options.timeoutSeconds
                  << " s, and was killed with its process group; its standard error:\n"
                  << result.err;
  }
  return result;
}

std::string makeTempDirIn(const std::string& base) {
  std::string pattern = base + "/opacity-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp in " + base + ": " + std::strerror(errno));
  // mkdtemp creates the directory with mode 0700, which would keep the user of dropPrivileges from
  // creating files in it.
  chmod(pattern.c_str(), 0777);
  return pattern;
}

}  // namespace

// A process that is not root stays who it is, and reaches whatever it can
// make a directory in.
std::string closedToUnprivileged(const std::string& where) {
  if (geteuid() != 0) return "";
  char* resolved = realpath(where.c_str(), nullptr);
  if (resolved == nullptr) return std::strerror(errno);
  const std::string path = resolved;
  std::free(resolved);
  for (std::size_t end = 0;; end = path.find('/', end + 1)) {
    const std::string dir = end == 0 ? "/" : path.substr(0, end);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
    const mode_t search = st.st_uid == UNPRIVILEGED_UID ? S_IXUSR : st.st_gid == UNPRIVILEGED_GID ? S_IXGRP : S_IXOTH;
    if ((st.st_mode & search) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
      return dir + " (mode " + mode + ", owner " + std::to_string(st.st_uid) + ") is closed to that user";
    }
    if (end == std::string::npos) return "";
  }
}

ChildOptions programOptions(const std::string& workDir, const std::vector<std::pair<std::string, std::string>>& env) {
  ChildOptions o;
  o.argv = {programPath()};
  o.workDir = workDir;
  // Cleared so that settings in the tester's own environment cannot redirect a unit; env can set
  // them again.
  o.unsetEnv = {"FORT0", "FORT2", "FORT11", "FORT12", "FORT13", "FORT14", "FORT15"};
  o.setEnv = env;
  o.timeoutSeconds = 30;
  return o;
}

ChildResult runProgram(const ChildOptions& options) {
  std::string command;
  for (const auto& a : options.argv) command += (command.empty() ? "" : " ") + a;
  // Started here, it would end with 127 and nothing to show for it.
  if (underEmulator() != nullptr) {
    ADD_FAILURE() << "a test that starts " << command << " under the emulator must skip first: if "
                  << "(testsupport::underEmulator() != nullptr) GTEST_SKIP() << ... (support/emulated_target.h)";
    return {};
  }
  return runForked(
      options,
      [&options] {
        std::vector<char*> args;
        for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
      },
      "the program (" + command + ")");
}

ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options) {
  return runForked(options, body, "the child process of this test");
}

std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  return makeTempDirIn(base && *base ? base : "/tmp");
}

std::string makeTempDirForUnprivileged() {
  const char* variable = std::getenv("TMPDIR");
  std::string reasons;
  for (const std::string& base : {std::string(variable && *variable ? variable : ""), std::string("/tmp")}) {
    if (base.empty()) continue;
    const std::string barrier = closedToUnprivileged(base);
    if (barrier.empty()) return makeTempDirIn(base);
    reasons += "; " + base + ": " + barrier;
  }
  throw std::runtime_error("no scratch directory that user nobody (" + std::to_string(UNPRIVILEGED_UID) +
                           ") can reach" + reasons);
}

void removeTree(const std::string& path) {
  // FTW_DEPTH visits the contents before their directory, which remove can delete only when empty;
  // FTW_PHYS removes symbolic links themselves instead of following them.
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

void writeFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

std::string readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path);
  std::string content;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
  std::fclose(f);
  return content;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// "a\nb" and "a\nb\n" both give two lines, "a\n\n" gives "a" and an empty one, and empty text
// gives none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string programPath() { return OPACITY_MERGE_PATH; }

std::string copyProgramInto(const std::string& dir) {
  const std::string copy = dir + "/opacity_merge";
  writeFile(copy, readFile(programPath()));
  if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("chmod " + copy + ": " + std::strerror(errno));
  return copy;
}

// The groups go first and the user last, since after setuid the process may no longer change its
// groups.
bool dropPrivileges() {
  if (geteuid() != 0) return true;
  if (setgroups(0, nullptr) != 0) return false;
  if (setgid(UNPRIVILEGED_GID) != 0) return false;
  if (setuid(UNPRIVILEGED_UID) != 0) return false;
  return geteuid() != 0;
}

bool canDropPrivileges() {
  return runInChild([] {
           if (!dropPrivileges()) _exit(1);
         }).exitStatus == 0;
}

std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A blocked FIFO open has no descriptor yet, so it shows only in the wait channel; a file already
// open is found by comparing the links of descriptors 0 to 63 with path, which must be spelled as
// the kernel reports it.
bool waitsOn(pid_t pid, const std::string& path) {
  char wchan[64] = {};
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/wchan").c_str(), "r")) {
    const std::size_t n = std::fread(wchan, 1, sizeof wchan - 1, f);
    std::fclose(f);
    if (std::string_view(wchan, n) == "wait_for_partner") return true;
  }
  for (int fd = 0; fd < 64; ++fd) {
    char link[4096];
    const std::string name = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(name.c_str(), link, sizeof link);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

PartnerProcess::PartnerProcess(std::string what, const std::function<void()>& body) : what_(std::move(what)) {
  std::fflush(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    // Nothing of the test's: no end of a run's pipes, no FIFO.
    close_range(3, ~0U, 0);
    dieWithParent(parent);
    body();
    _exit(0);
  }
  setpgid(pid_, pid_);
}

std::optional<int> PartnerProcess::await(int seconds) {
  if (pid_ < 0) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!hasEnded(pid_)) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << what_ << " was never released: not ended after " << seconds
                    << " s, killed with its process group";
      kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(-pid_, SIGKILL);  // what it left in its group
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

void PartnerProcess::kill() {
  if (pid_ < 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace testsupport
