// SPDX-License-Identifier: MIT
// Which names reach one of the process's own descriptors: every spelling of
// this test's own standard output, links to it, and names that only look
// alike, judged both with the kernel's openat2 and by the walk that stands
// in where the call is missing. An ordinary name costs one system call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "recordio/os_calls.h"
#include "recordio/transfer/descriptor_name.h"
#include "support/child_process.h"

namespace {

using recordio::osCalls;
using recordio::ownDescriptorNamed;

struct Case {
  std::string name;
  int expected;
};

class DescriptorName : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir();
    testsupport::writeFile(dir_ + "/file", "x");
    ASSERT_EQ(symlink("/dev/stdout", (dir_ + "/out").c_str()), 0);
    ASSERT_EQ(symlink("/dev", (dir_ + "/d").c_str()), 0);
    const std::string relative = "../" + dir_.substr(dir_.rfind('/') + 1) + "/out";
    ASSERT_EQ(symlink(relative.c_str(), (dir_ + "/relative").c_str()), 0);
    ASSERT_EQ(symlink("loop", (dir_ + "/loop").c_str()), 0);
  }
  void TearDown() override {
    recordio::osCalls = recordio::realOsCalls();
    testsupport::removeTree(dir_);
  }

  std::vector<Case> cases() const {
    const std::string pid = std::to_string(getpid());
    return {
        {"/dev/stdout", 1},
        {"/dev/fd/1", 1},
        {"/proc/self/fd/1", 1},
        {"/dev/fd//1", 1},
        {"//dev/stdout", 1},
        {"/dev/./stdout", 1},
        {"/dev/../dev/stdout", 1},
        {"/proc/self/./fd/1", 1},
        {"/proc/thread-self/fd/1", 1},
        {"/proc/" + pid + "/fd/1", 1},
        {"/proc/" + pid + "/task/" + pid + "/fd/2", 2},
        {dir_ + "/out", 1},
        {dir_ + "/d/stderr", 2},
        {dir_ + "/d/fd/../fd/0", 0},
        {dir_ + "/relative", 1},
        // Names that reach no descriptor of this process, or nothing.
        {dir_ + "/file", -1},
        {dir_ + "/missing", -1},
        {dir_, -1},
        {dir_ + "/loop", -1},
        {"/proc/self/fd", -1},
        {"/dev/fd//01", -1},
        {"/dev/fd//1/", -1},
        {"/proc/self/root" + dir_ + "/file", -1},
        {"/proc/self/root/dev/stdout", 1},
        {"/proc/1/fd/1", -1},
        {"/proc/" + std::to_string(getppid()) + "/fd/1", -1},
        {"/dev/null", -1},
    };
  }

  std::string dir_;
};

int refuseOpenat2(const char*, int, std::uint64_t) {
  errno = ENOSYS;
  return -1;
}

TEST_F(DescriptorName, EverySpellingByWhatItReaches) {
  for (const Case& c : cases()) EXPECT_EQ(ownDescriptorNamed(c.name.c_str()), c.expected) << c.name;

  // Without openat2 the walk alone answers, in a child of its own, since
  // the program then never asks for the call again; the names with a
  // process id take the child's.
  testsupport::ChildOptions options;
  options.timeoutSeconds = 30;
  const testsupport::ChildResult walked = testsupport::runInChild(
      [this] {
        osCalls.openResolving = refuseOpenat2;
        int wrong = 0;
        for (const Case& c : cases()) {
          const int got = ownDescriptorNamed(c.name.c_str());
          if (got == c.expected) continue;
          std::fprintf(stderr, "%s: %d, not %d\n", c.name.c_str(), got, c.expected);
          ++wrong;
        }
        _exit(wrong == 0 ? 0 : 1);
      },
      options);
  EXPECT_EQ(walked.exitStatus, 0) << walked.err;
}

int calls = 0;
int countedOpenat2(const char* path, int flags, std::uint64_t resolve) {
  ++calls;
  return recordio::realOsCalls().openResolving(path, flags, resolve);
}
int countedLstat(const char* path, struct stat* status) {
  ++calls;
  return ::lstat(path, status);
}
ssize_t countedReadlink(const char* path, char* buffer, std::size_t size) {
  ++calls;
  return ::readlink(path, buffer, size);
}
int countedClose(int fd) {
  ++calls;
  return ::close(fd);
}

TEST_F(DescriptorName, AnOrdinaryNameCostsOneCall) {
  // Without openat2 (a kernel before 5.6, a filter, qemu-user) every name
  // is walked, at a cost of more calls; the answers are the same.
  const int probe = recordio::realOsCalls().openResolving("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (probe < 0 && (errno == ENOSYS || errno == EPERM)) {
    GTEST_SKIP() << "machine: openat2 is not offered here, so every name is walked";
  }
  if (probe >= 0) ::close(probe);
  osCalls.openResolving = countedOpenat2;
  osCalls.lstat = countedLstat;
  osCalls.readlink = countedReadlink;
  osCalls.close = countedClose;
  for (const std::string& name : {dir_ + "/file", dir_ + "/missing", std::string("/dev/null")}) {
    calls = 0;
    EXPECT_EQ(ownDescriptorNamed(name.c_str()), -1) << name;
    EXPECT_EQ(calls, 1) << name;
  }
  calls = 0;
  EXPECT_EQ(ownDescriptorNamed("/dev/stdout"), 1);
  EXPECT_EQ(calls, 0) << "the shells' own names need no call";
}

}  // namespace
