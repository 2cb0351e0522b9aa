// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testsupport {
namespace {

// nobody and nogroup, whom dropPrivileges becomes.
constexpr uid_t UNPRIVILEGED_UID = 65534;
constexpr gid_t UNPRIVILEGED_GID = 65534;

void prepareChild(const ChildOptions& options, int outFd, int errFd) {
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
}

ChildResult runForked(const ChildOptions& options, const std::function<void()>& body) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    prepareChild(options, outPipe[1], errPipe[1]);
    body();
    _exit(0);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (options.whileRunning) options.whileRunning(pid);

  ChildResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  timespec startTime{};
  clock_gettime(CLOCK_MONOTONIC, &startTime);
  bool killed = false;
  while (open > 0) {
    int ready = poll(fds, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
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
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!killed && now.tv_sec - startTime.tv_sec > options.timeoutSeconds) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  return result;
}

std::string makeTempDirIn(const std::string& base) {
  std::string pattern = base + "/opacity-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp in " + base + ": " + std::strerror(errno));
  chmod(pattern.c_str(), 0777);
  return pattern;
}

// "" when the user of dropPrivileges may search every directory from the
// root down to base, else which one stops it. A process that is not root
// stays who it is, and reaches whatever it can make a directory in.
std::string unreachableAbove(const std::string& base) {
  if (geteuid() != 0) return "";
  char* resolved = realpath(base.c_str(), nullptr);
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

}  // namespace

ChildOptions programOptions(const std::string& workDir, const std::vector<std::pair<std::string, std::string>>& env) {
  ChildOptions o;
  o.argv = {programPath()};
  o.workDir = workDir;
  o.unsetEnv = {"FORT0", "FORT2", "FORT11", "FORT12", "FORT13", "FORT14", "FORT15"};
  o.setEnv = env;
  o.timeoutSeconds = 30;
  return o;
}

ChildResult runProgram(const ChildOptions& options) {
  return runForked(options, [&options] {
    std::vector<char*> args;
    for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  });
}

ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options) {
  return runForked(options, body);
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
    const std::string barrier = unreachableAbove(base);
    if (barrier.empty()) return makeTempDirIn(base);
    reasons += "; " + base + ": " + barrier;
  }
  throw std::runtime_error("no scratch directory that user nobody (" + std::to_string(UNPRIVILEGED_UID) +
                           ") can reach" + reasons);
}

void removeTree(const std::string& path) {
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

bool dropPrivileges() {
  if (geteuid() != 0) return true;
  if (setgroups(0, nullptr) != 0) return false;
  if (setgid(UNPRIVILEGED_GID) != 0) return false;
  if (setuid(UNPRIVILEGED_UID) != 0) return false;
  return geteuid() != 0;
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

}  // namespace testsupport
