// SPDX-License-Identifier: MIT
// Unit files: how a unit's path is formed, how a connection succeeds or
// fails (exact diagnostic lines and exit status, in a child process because a
// failure ends the process), and how units are closed at the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "recordio/os_calls.h"
#include "recordio/transfer/record_buffer.h"
#include "recordio/transfer/unit_files.h"
#include "support/child_process.h"

namespace {

using recordio::osCalls;
using testsupport::ChildOptions;
using testsupport::ChildResult;

// childOptions() removes these from the child's environment, so a FORT variable set in the shell
// that runs the tests cannot send a unit to another file. A test that connects a further unit by
// its default name needs that unit's variable added here.
const std::vector<std::string> UNIT_VARIABLES = {"FORT0",  "FORT2",  "FORT3",  "FORT11",
                                                 "FORT12", "FORT13", "FORT14", "FORT15"};

// Writes to the child's standard output, which the parent compares.
void say(const std::string& text) {
  // write() may take part of the text, so the loop goes on from the bytes already accepted. A
  // failed write is dropped without a word and shows up as a mismatch in the parent. Going
  // straight to descriptor 1 leaves nothing in a stdio buffer that would be lost if the process
  // ends abruptly.
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Expected form of the line that precedes the numbered diagnostic when a system call failed. The
// wording comes from strerror, so the tests do not depend on one C library's messages.
std::string osLine(int error) { return std::string("recio: ") + std::strerror(error) + "\n"; }

// Returns the first count lines with their newlines: for "a\nb\nc" and 2, end moves to 2, then to
// 4, and the result is "a\nb\n". A text with fewer newlines than count comes back whole, so a
// short output still shows up in the failed comparison.
std::string firstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

// Gives each test a directory of its own, usable also by a child that has given up root. Files are
// prepared here in the parent; the child started with childOptions() then works inside the same
// directory, so default names such as fort.11 land in it.
class ScratchDir : public ::testing::Test {
 public:
  void SetUp() override { dir_ = testsupport::makeTempDirForUnprivileged(); }
  void TearDown() override {
    chmodAll();
    testsupport::removeTree(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void makeDir(const std::string& name, mode_t mode) const { mkdir(path(name).c_str(), mode); }
  // The content is written before chmod, so modes such as 0000 or 0444 do not get in the way of
  // it, and chmod sets the mode exactly, whatever the umask. makeDir differs: mkdir's mode is
  // still reduced by the parent's umask.
  void makeFile(const std::string& name, mode_t mode) const {
    testsupport::writeFile(path(name), "x\n");
    chmod(path(name).c_str(), mode);
  }
  // bind() is what creates the name in the file system, and close() leaves it there, so the test
  // finds a socket file with nobody behind it. The full path has to fit sun_path, since snprintf
  // cuts a longer one.
  void makeSocket(const std::string& name) const {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path(name).c_str());
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
  }

  // A child in the scratch directory with no unit variables of its own.
  ChildOptions childOptions(std::vector<std::pair<std::string, std::string>> env = {},
                            bool unprivileged = false) const {
    ChildOptions options;
    options.workDir = dir_;
    options.unsetEnv = UNIT_VARIABLES;
    options.setEnv = std::move(env);
    // Runs in the child, so neither the umask nor the user of the test process changes. With umask
    // 0 a created file shows the very mode passed to open. If root cannot be given up the child
    // ends with 77, a status no case expects, so the row fails instead of passing with root's
    // rights.
    options.inChild = [unprivileged] {
      umask(0);
      if (unprivileged && !testsupport::dropPrivileges()) _exit(77);
    };
    return options;
  }

  // Lets a user without root rights remove the tree after the permission cases.
  void chmodAll() const { chmod(path("locked").c_str(), 0755); }

  std::string dir_;
};

// ---------------------------------------------------------------- paths

const char* fakeDirectory = nullptr;  // null: the working directory cannot be fetched
// Keeps getcwd's contract, including errno, for a directory the test chooses. The terminating null
// counts towards size: a directory of 4097 bytes needs a buffer of 4098, and anything smaller gets
// ERANGE.
char* fakeGetcwd(char* buffer, std::size_t size) {
  if (fakeDirectory == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  std::size_t length = std::strlen(fakeDirectory);
  if (length + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, fakeDirectory, length + 1);
  return buffer;
}

// One call of resolveUnitPath. In the rows {} is nullopt for the optional fields, which is not the
// same as "": an unset variable selects the default name, a set but empty one is an error. A row
// that expects an error expects an empty path with it.
struct PathCase {
  const char* label;
  std::int32_t unit;
  std::optional<std::string> value;  // the unit's FORT variable; nullopt: unset
  std::optional<std::string> home;
  std::optional<std::string> directory;  // nullopt: getcwd fails
  std::optional<recordio::RunErrorNumber> error;
  std::string path;
};

std::vector<PathCase> pathCases() {
  // Sized around the 4096-byte limit: "/" plus 4095 letters is exactly 4096. For joined paths cwd
  // has 9 bytes and the slash 1, so a tail of 4095 - 9 = 4086 gives 4096 and passes, while 4096 -
  // 9 = 4087 gives 4097 and fails.
  const std::string longTail(4095, 'a');
  const std::string cwd = "/data/run";
  constexpr auto NAME_ERROR = recordio::RunErrorNumber::FileNameSpecificationError;
  constexpr auto NO_DIRECTORY = recordio::RunErrorNumber::CannotAccessWorkingDirectory;
  return {
      {"default name in the working directory", 11, {}, {}, cwd, {}, "/data/run/fort.11"},
      {"default name of unit 2", 2, {}, {}, cwd, {}, "/data/run/fort.2"},
      {"root directory gets no second slash", 11, {}, {}, "/", {}, "/fort.11"},
      {"spaces trimmed around a relative name", 12, "  tables/t1.dat   ", {}, cwd, {}, "/data/run/tables/t1.dat"},
      {"tabs are part of the name", 11, "\tt1.dat\t", {}, cwd, {}, "/data/run/\tt1.dat\t"},
      {"inner spaces kept", 11, " a b ", {}, cwd, {}, "/data/run/a b"},
      {"absolute name needs no working directory", 11, " /abs/t1.dat", {}, {}, {}, "/abs/t1.dat"},
      {"tilde slash takes HOME", 2, "~/out.dat", "/home/u", cwd, {}, "/home/u/out.dat"},
      {"tilde slash without HOME", 2, "~/out.dat", {}, {}, {}, "/out.dat"},
      {"relative HOME lands in the working directory", 2, "~/out.dat", "rel", cwd, {}, "/data/run/rel/out.dat"},
      {"tilde not before a slash is ordinary", 2, "~x/out.dat", "/home/u", cwd, {}, "/data/run/~x/out.dat"},
      {"lone tilde is ordinary", 2, "~", "/home/u", cwd, {}, "/data/run/~"},
      {"empty value", 11, "", {}, cwd, NAME_ERROR, ""},
      {"blank value", 11, "    ", {}, cwd, NAME_ERROR, ""},
      {"path of exactly 4096 bytes", 11, "/" + longTail, {}, cwd, {}, "/" + longTail},
      {"path of 4097 bytes", 11, "/" + longTail + "b", {}, cwd, NAME_ERROR, ""},
      {"joined path over 4096 bytes", 11, longTail.substr(0, 4096 - cwd.size()), {}, cwd, NAME_ERROR, ""},
      {"joined path of exactly 4096 bytes",
       11,
       longTail.substr(0, 4095 - cwd.size()),
       {},
       cwd,
       {},
       cwd + "/" + longTail.substr(0, 4095 - cwd.size())},
      {"working directory cannot be fetched", 11, "t1.dat", {}, {}, NO_DIRECTORY, ""},
      {"working directory too long to fetch", 11, {}, {}, "/" + longTail + "b", NO_DIRECTORY, ""},
  };
}

TEST(ResolveUnitPath, FormsThePathOrTheError) {
  for (const PathCase& c : pathCases()) {
    SCOPED_TRACE(c.label);
    const std::string variable = "FORT" + std::to_string(c.unit);
    // Held as string copies because the pointers from getenv may no longer be valid once setenv or
    // unsetenv has run.
    std::optional<std::string> savedValue, savedHome;
    if (const char* v = std::getenv(variable.c_str())) savedValue = v;
    if (const char* v = std::getenv("HOME")) savedHome = v;
    // Keeps unset and empty apart in both directions, when the row is applied and when the saved
    // environment is put back.
    auto assign = [](const char* name, const std::optional<std::string>& value) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    };
    assign(variable.c_str(), c.value);
    assign("HOME", c.home);
    // Points into the row itself, which outlives the call below. The null pointer makes fakeGetcwd
    // fail.
    fakeDirectory = c.directory ? c.directory->c_str() : nullptr;
    osCalls.getcwd = fakeGetcwd;

    const recordio::ResolvedPath resolved = recordio::resolveUnitPath(c.unit);

    // This test runs in the test process, not in a child, so the real system calls and the old
    // environment must be back before the next row or test.
    osCalls = recordio::realOsCalls();
    assign(variable.c_str(), savedValue);
    assign("HOME", savedHome);
    EXPECT_EQ(resolved.error, c.error);
    EXPECT_EQ(std::string(resolved.path()), c.path);
  }
}

// ---------------------------------------------------------------- connection failures

// FORT<unit> set to value in the child's environment; nothing when empty.
std::vector<std::pair<std::string, std::string>> unitVariable(std::int32_t unit, const std::string& value) {
  // An empty string means unset here, so a variable that is set but empty cannot be requested this
  // way; the path cases cover that one.
  if (value.empty()) return {};
  return {{"FORT" + std::to_string(unit), value}};
}

// One connection that must end the process. prepare runs in the parent and builds the files;
// status is the exit status and equals the number in parentheses in text. With a nonzero osError,
// the OS-error line must come before the diagnostic.
struct FailureCase {
  const char* label;
  std::int32_t unit;
  bool forWrite;
  bool unprivileged;
  std::function<std::string(ScratchDir&)> prepare;  // returns the FORT value ("" : unset)
  std::string mustNotExist;                         // relative to the scratch directory
  int status;
  int osError;           // 0: no OS-error line
  std::string fileName;  // relative to the scratch directory; "" : "Unknown"
  std::string text;      // message with %d and %s still in place
};

// The rows of one test share a single scratch directory, so a new row must not create a name that
// another row needs to be missing, such as fort.11 or nodir.
class ConnectFailure : public ScratchDir {
 protected:
  // Every row of failureCases() that needs an unprivileged user, or every
  // other row.
  void expectFailures(bool unprivileged);
};

// Replaces the first %d, then the first %s, and leaves a text without them unchanged. The file
// name goes in last, so a percent sign inside it is not taken for a placeholder.
std::string fill(const std::string& text, std::int32_t unit, const std::string& fileName) {
  std::string out = text;
  std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(unit));
  at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, fileName);
  return out;
}

std::vector<FailureCase> failureCases() {
  const std::string notFound = "recio: severe (29): file not found, unit %d, file %s";
  const std::string denied = "recio: severe (9): permission to access file denied, unit %d, file %s";
  const std::string badName = "recio: severe (43): file name specification error, unit %d, file %s";
  // Longer than the 255 bytes Linux file systems commonly allow for one name, which gives
  // ENAMETOOLONG although the whole path is short. The lambda that returns it captures by copy,
  // because it is called after this function has returned and its locals are gone.
  const std::string longName(300, 'n');
  return {
      {"missing input is not created", 11, false, false, [](ScratchDir&) { return std::string(); }, "fort.11", 29,
       ENOENT, "fort.11", notFound},
      {"missing directory on an output path", 2, true, false, [](ScratchDir&) { return std::string("nodir/out.dat"); },
       "nodir", 29, ENOENT, "nodir/out.dat", notFound},
      {"a directory", 11, false, false,
       [&](ScratchDir& d) {
         d.makeDir("sub", 0755);
         return std::string("sub");
       },
       "", 30, EISDIR, "sub", "recio: severe (30): open failure, unit %d, file %s"},
      {"a path through a regular file", 11, false, false,
       [&](ScratchDir& d) {
         d.makeFile("plain", 0644);
         return std::string("plain/t1.dat");
       },
       "", 43, ENOTDIR, "plain/t1.dat", badName},
      {"a component too long", 2, true, false, [=](ScratchDir&) { return longName; }, "", 43, ENAMETOOLONG, longName,
       badName},
      {"a Unix socket", 11, false, false,
       [&](ScratchDir& d) {
         // Linux refuses to open a socket file with ENXIO, whatever its permissions.
         d.makeSocket("sock");
         return std::string("sock");
       },
       "", 42, ENXIO, "sock", "recio: severe (42): no such device, unit %d, file %s"},
      {"blank variable has no file name", 11, false, false, [](ScratchDir&) { return std::string("   "); }, "", 43, 0,
       "", badName},
      {"unreadable input", 11, false, true,
       [&](ScratchDir& d) {
         d.makeFile("fort.11", 0000);
         return std::string();
       },
       "", 9, EACCES, "fort.11", denied},
      {"missing output in a directory without write permission", 2, true, true,
       [&](ScratchDir& d) {
         // Mode 0555 still lets the user search the directory, so the lookup succeeds and the
         // creation is what fails, with EACCES rather than ENOENT.
         d.makeDir("locked", 0555);
         return std::string("locked/out.dat");
       },
       "locked/out.dat", 9, EACCES, "locked/out.dat", denied},
  };
}

// The rows that need an unprivileged user (root may read and write
// anything) are a test of their own, which skips where root cannot become
// one.
void skipUnlessUnprivilegedRuns() {
  // GTEST_SKIP returns from this function alone, not from the test that called it. Callers
  // therefore have to check IsSkipped() before they go on.
  if (!testsupport::canDropPrivileges()) GTEST_SKIP() << "machine: root cannot switch to user nobody here";
}

TEST_F(ConnectFailure, ReportsAndEndsWithTheErrorNumber) { expectFailures(false); }

TEST_F(ConnectFailure, ReportsPermissionsDeniedToAnUnprivilegedUser) {
  skipUnlessUnprivilegedRuns();
  if (!IsSkipped()) expectFailures(true);
}

// Each selected row prepares its files in the parent, connects in a child, and compares what the
// child left behind. connectUnit must not return here: if it did, "connected" would appear on
// standard output, which has to be empty.
void ConnectFailure::expectFailures(bool unprivileged) {
  for (const FailureCase& c : failureCases()) {
    if (c.unprivileged != unprivileged) continue;
    SCOPED_TRACE(c.label);
    const auto env = unitVariable(c.unit, c.prepare(*this));
    ChildResult result = testsupport::runInChild(
        [&] {
          recordio::connectUnit(c.unit, c.forWrite);
          say("connected\n");
        },
        childOptions(env, c.unprivileged));
    const std::string fileName = c.fileName.empty() ? "\"Unknown\"" : path(c.fileName);
    // For the missing input this gives "recio: No such file or directory", then "recio: severe
    // (29): file not found, unit 11, file" with the full path of fort.11. The blank variable has
    // osError 0 and so gets one line, with "Unknown" in quotes as the file name.
    const std::string expected = (c.osError != 0 ? osLine(c.osError) : "") + fill(c.text, c.unit, fileName) + "\n";
    // Compares just the one or two lines the row describes; whatever follows them on standard
    // error is not checked here.
    EXPECT_EQ(firstLines(result.err, c.osError != 0 ? 2 : 1), expected);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, "");
    if (!c.mustNotExist.empty()) {
      EXPECT_FALSE(testsupport::fileExists(path(c.mustNotExist)));
    }
  }
}

// ---------------------------------------------------------------- successful connections

std::string describe(const recordio::UnitFile& file) {
  // A flag that is off adds no word, so each expected string also states what must be off:
  // "connected pad buffer" says the unit is neither readOnly nor marked for truncation. The order
  // of the words is part of the comparison.
  return std::string(file.connected ? "connected" : "unconnected") + (file.readOnly ? " readOnly" : "") +
         (file.truncateAtFirstWrite ? " truncate" : "") + (file.blanksAsZero ? " blanksAsZero" : "") +
         (file.padShortRecords ? " pad" : "") +
         (file.record.capacity >= recordio::initialRecordBufferSize() ? " buffer" : "") + "\n";
}

// One connection that must succeed. prepare runs in the parent, while inject runs in the child, so
// a replaced system call disappears with that child. An inject of {} is an empty function and is
// tested before it is called.
struct SuccessCase {
  const char* label;
  std::int32_t unit;
  bool forWrite;
  bool unprivileged;
  std::function<std::string(ScratchDir&)> prepare;  // returns the FORT value ("" : unset)
  std::function<void()> inject;                     // in the child, before connecting
  std::string expected;
};

class Connect : public ScratchDir {
 protected:
  // Every row of successCases() that needs an unprivileged user, or every
  // other row.
  void expectFlags(bool unprivileged);
};

// Stands for a file system that cannot give a status. Connecting must survive this errno, whereas
// EIO from failStatIo below ends the process with error 108.
int failStat(int, struct stat*) {
  errno = EOPNOTSUPP;
  return -1;
}

std::vector<SuccessCase> successCases() {
  // Builds a prepare function for a mode. The inner lambda copies mode, since it is called long
  // after existing() has returned.
  auto existing = [](mode_t mode) {
    return [=](ScratchDir& d) {
      d.makeFile("table.dat", mode);
      return std::string("table.dat");
    };
  };
  // The file on descriptor 9, opened with these flags before the child runs.
  auto inherited = [](int flags) {
    return [=](ScratchDir& d) {
      d.makeFile("table.dat", 0644);
      // The parent opens the file and moves it to the fixed number 9, which the child inherits.
      // dup2 does not carry O_CLOEXEC over to the copy and replaces whatever an earlier row left
      // on 9; the first descriptor is then closed.
      const int fd = open(d.path("table.dat").c_str(), flags | O_CLOEXEC);
      if (fd >= 0) {
        dup2(fd, 9);
        close(fd);
      }
      return std::string("/dev/fd/9");
    };
  };
  return {
      {"existing input", 11, false, false, existing(0644), {}, "connected truncate pad buffer\n"},
      {"readable but not writable input",
       11,
       false,
       true,
       existing(0444),
       {},
       "connected readOnly truncate pad buffer\n"},
      {"existing output without write permission",
       2,
       true,
       true,
       existing(0444),
       {},
       "connected readOnly truncate pad buffer\n"},
      {"missing output is created",
       2,
       true,
       false,
       [](ScratchDir&) { return std::string(); },
       {},
       "connected truncate pad buffer\n"},
      {"a FIFO is never cut", 11, false, false,
       [](ScratchDir& d) {
         mkfifo(d.path("pipe").c_str(), 0644);
         return std::string("pipe");
       },
       // A writer is there (the child itself) and has written, so the
       // connection does not wait for one.
       [] {
         // Linux opens a FIFO for reading and writing without waiting for another process. The
         // descriptor stays open, so the FIFO still has a writer when connectUnit opens it. The
         // relative name works because the child runs in the scratch directory.
         const int writer = open("pipe", O_RDWR | O_CLOEXEC);
         if (write(writer, "x", 1) != 1) _exit(3);
       },
       "connected pad buffer\n"},
      // A descriptor taken over through its name: one open for writing is
      // cut after the first record like a file the unit opened; one open
      // for appending never is, since what follows its first record there
      // may be another writer's.
      {"an inherited descriptor open for writing is cut",
       2,
       true,
       false,
       inherited(O_WRONLY),
       {},
       "connected truncate pad buffer\n"},
      {"an inherited descriptor open for appending is never cut",
       2,
       true,
       false,
       inherited(O_WRONLY | O_APPEND),
       {},
       "connected pad buffer\n"},
      // A terminal among them: none can be cut, and a write may wait.
      {"a character device is never cut",
       11,
       false,
       false,
       [](ScratchDir&) { return std::string("/dev/null"); },
       {},
       "connected pad buffer\n"},
      // Nothing shows the file is not a regular one, so the cut is still
      // made: an older, longer table must not keep its tail.
      {"status not supported is tolerated", 11, false, false, existing(0644), [] { osCalls.fstat = failStat; },
       "connected truncate pad buffer\n"},
  };
}

TEST_F(Connect, SettlesTheUnitFlags) { expectFlags(false); }

TEST_F(Connect, SettlesTheUnitFlagsOfAnUnprivilegedUser) {
  skipUnlessUnprivilegedRuns();
  if (!IsSkipped()) expectFlags(true);
}

// Same course as expectFailures, but the child must return from connectUnit, print the unit's
// flags, write nothing to standard error and end with 0.
void Connect::expectFlags(bool unprivileged) {
  for (const SuccessCase& c : successCases()) {
    if (c.unprivileged != unprivileged) continue;
    SCOPED_TRACE(c.label);
    const auto env = unitVariable(c.unit, c.prepare(*this));
    ChildResult result = testsupport::runInChild(
        [&] {
          if (c.inject) c.inject();
          say(describe(recordio::connectUnit(c.unit, c.forWrite)));
        },
        childOptions(env, c.unprivileged));
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    // The next row writes table.dat again, and one left with mode 0444 could refuse that to a test
    // run by an ordinary user. Rows that made no such file just have this call fail.
    std::remove(path("table.dat").c_str());
  }
}

TEST_F(Connect, WriteCreatesWithMode666AndNeverTruncates) {
  // Unit 2 finds an existing file and unit 3 has to create one. Connecting alone must cut nothing:
  // truncation is merely noted in the unit's flags, so the old contents must survive a child that
  // connects and writes no record.
  testsupport::writeFile(path("fort.2"), "old contents\n");
  ChildResult result = testsupport::runInChild(
      [] {
        recordio::UnitFile& out = recordio::connectUnit(2, true);
        recordio::UnitFile& created = recordio::connectUnit(3, true);
        struct stat status {};
        fstat(created.descriptor, &status);
        char line[64];
        // The mask drops the file type bits: a regular file's 0100666 prints as 666. That value
        // needs the umask of 0 set by childOptions(). lseek by 0 from the current place reports
        // the offset without moving it.
        std::snprintf(line, sizeof line, "mode %o offset %lld\n", status.st_mode & 07777,
                      static_cast<long long>(lseek(out.descriptor, 0, SEEK_CUR)));
        say(line);
      },
      childOptions());
  EXPECT_EQ(result.out, "mode 666 offset 0\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(testsupport::readFile(path("fort.2")), "old contents\n");
  EXPECT_TRUE(testsupport::fileExists(path("fort.3")));
}

TEST_F(Connect, UnlinkedFileIsNeverCut) {
  ChildResult result = testsupport::runInChild(
      [this] {
        // Done in the child because the name under /proc/self/fd depends on the descriptor number
        // there. The file has lost its last name but stays reachable through that entry, and its
        // unit must come out without the truncate flag an ordinary file gets.
        int fd = open(path("gone").c_str(), O_RDWR | O_CREAT, 0644);
        unlink(path("gone").c_str());
        setenv("FORT11", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
        say(describe(recordio::connectUnit(11, false)));
      },
      childOptions());
  EXPECT_EQ(result.out, "connected pad buffer\n");
}

int openCalls = 0;
// Calls the real open through realOsCalls(); going through osCalls.open would call this function
// again. The count is raised in the child's copy of openCalls, so it starts from 0 there.
int countingOpen(const char* path, int flags, mode_t mode) {
  ++openCalls;
  return recordio::realOsCalls().open(path, flags, mode);
}

TEST_F(Connect, ConnectedUnitIsReturnedAsItIs) {
  makeFile("fort.11", 0644);
  ChildResult result = testsupport::runInChild(
      [] {
        osCalls.open = countingOpen;
        recordio::UnitFile& first = recordio::connectUnit(11, false);
        // Both the variable and the direction differ on the second call. The same address, a
        // single open and the old name together show that a connected unit is neither resolved nor
        // opened again.
        setenv("FORT11", "elsewhere", 1);
        recordio::UnitFile& again = recordio::connectUnit(11, true);
        say(std::string(&first == &again ? "same" : "different") + " opens " + std::to_string(openCalls) + " " +
            std::string(again.name()) + "\n");
      },
      childOptions());
  EXPECT_EQ(result.out, "same opens 1 " + path("fort.11") + "\n");
}

TEST_F(Connect, SameFileGetsTwoDescriptorsAndOffsets) {
  makeFile("shared.dat", 0644);
  ChildResult result = testsupport::runInChild(
      [] {
        // Both variables name one file, the second with spaces that are trimmed. Descriptors made
        // by dup would share an offset, and unit 12 would then stand at 1 after the read; it must
        // still be at 0.
        recordio::UnitFile& a = recordio::connectUnit(11, false);
        recordio::UnitFile& b = recordio::connectUnit(12, false);
        char byte;
        ssize_t n = read(a.descriptor, &byte, 1);
        say(std::string(a.descriptor != b.descriptor ? "separate" : "shared") + " read " + std::to_string(n) +
            " other at " + std::to_string(lseek(b.descriptor, 0, SEEK_CUR)) + "\n");
      },
      childOptions({{"FORT11", "shared.dat"}, {"FORT12", " shared.dat "}}));
  EXPECT_EQ(result.out, "separate read 1 other at 0\n");
}

// ---------------------------------------------------------------- injected failures

int failingCall = 0;  // the osCalls.realloc call (1-based) that fails; 0: none
int reallocCalls = 0;
// The count goes up before the comparison, so the first call is number 1 and a failingCall of 0
// matches none. Other calls go to the real realloc.
void* failNthRealloc(void* block, std::size_t size) {
  if (++reallocCalls == failingCall) return nullptr;
  return recordio::realOsCalls().realloc(block, size);
}
// Has to run in the child before its first connection, since calls are counted from the moment the
// function is replaced. With 3, the unit table and the unit's record are allocated and the path is
// refused.
void failRealloc(int call) {
  failingCall = call;
  osCalls.realloc = failNthRealloc;
}
int failStatIo(int, struct stat*) {
  errno = EIO;
  return -1;
}

// A failure after the open leaves the file it created, empty, and removes
// nothing: FORT2 may name a link, and removing by name would take the link
// and leave its target.
TEST_F(ConnectFailure, InjectedFailuresRemoveNothing) {
  // The allocations of a first connection, in order: the unit table, the
  // unit's record, its path, its record buffer.
  struct Injected {
    const char* label;
    std::function<void()> inject;
    int status;
    // True when the file has already been opened at the point of failure; the target must then
    // exist and be empty. Otherwise it must not exist at all.
    bool afterOpen;
  };
  const std::string memory = "recio: severe (41): insufficient virtual memory\n";
  const std::vector<Injected> cases = {
      {"table", [] { failRealloc(1); }, 41, false},
      {"unit record", [] { failRealloc(2); }, 41, false},
      {"path", [] { failRealloc(3); }, 41, false},
      {"record buffer", [] { failRealloc(4); }, 41, true},
      {"status", [] { osCalls.fstat = failStatIo; }, 108, true},
  };
  for (const bool throughLink : {false, true}) {
    for (const Injected& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (throughLink ? ", FORT2 a dangling link" : ""));
      const std::string target = path("out.dat");
      const std::string link = path("link.dat");
      // The previous case may have left either name behind. remove() on a link takes the link
      // itself, so both have to be removed for the target to be missing again.
      std::remove(target.c_str());
      std::remove(link.c_str());
      if (throughLink) {
        // The target does not exist yet, so the link dangles. Opening with creation follows it and
        // makes out.dat, which is why the checks below look at link and target separately.
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
      }
      const std::string name = throughLink ? link : target;
      ChildResult result = testsupport::runInChild(
          [&] {
            c.inject();
            recordio::connectUnit(2, true);
            say("connected\n");
          },
          childOptions({{"FORT2", name}}));
      // A failed status call yields the OS-error line and a diagnostic with unit and file; the
      // memory failures yield one line that names neither.
      const std::string expected =
          c.status == 108 ? osLine(EIO) + "recio: severe (108): cannot stat file, unit 2, file " + name + "\n" : memory;
      EXPECT_EQ(firstLines(result.err, c.status == 108 ? 2 : 1), expected);
      EXPECT_EQ(result.exitStatus, c.status);
      struct stat status {};
      // lstat looks at the link rather than its target. The comparison works both ways: a link
      // that was made must still be there, and without one nothing may have appeared under that
      // name.
      EXPECT_EQ(lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode), throughLink);
      EXPECT_EQ(testsupport::fileExists(target), c.afterOpen);
      if (c.afterOpen) {
        EXPECT_EQ(testsupport::readFile(target), "");
      }
    }
  }
}

// ---------------------------------------------------------------- closing

int failingDescriptor = -1;
// Logs before closing, so an attempt that fails is recorded too. The chosen descriptor is really
// closed and then reported as failed with EIO; the initial -1 matches no descriptor.
int loggingClose(int fd) {
  say("close " + std::to_string(fd) + "\n");
  if (fd == failingDescriptor) {
    recordio::realOsCalls().close(fd);
    errno = EIO;
    return -1;
  }
  return recordio::realOsCalls().close(fd);
}

// The child prints the closes it expects, then the injected close logs the
// ones that happen: the output is the same block twice.
std::string expectedCloses(std::initializer_list<int> units) {
  // Must run while the units are still connected: findUnit returns null for a discarded unit and
  // the result is used unchecked. Looking the numbers up at run time spares the tests from
  // assuming which descriptors are free.
  std::string lines;
  for (int unit : units) lines += "close " + std::to_string(recordio::findUnit(unit)->descriptor) + "\n";
  return lines;
}

TEST_F(ScratchDir, ClosesOnceInAscendingOrder) {
  ChildResult result = testsupport::runInChild(
      [] {
        // Connected out of order, so descriptor order differs from unit order. If 3 to 6 were
        // handed out in turn, unit 15 would hold 3 and unit 2 would hold 4, and the expected
        // closes would be 4, 6, 5, 3. Closing by descriptor or by time of connection would be
        // noticed.
        for (int unit : {15, 2, 12, 11}) recordio::connectUnit(unit, true);
        say(expectedCloses({2, 11, 12, 15}));
        // Installed after the expected lines are printed, so the log holds nothing but the closes
        // made from here on.
        osCalls.close = loggingClose;
        recordio::closeAllUnits();
        const bool discarded = recordio::findUnit(2) == nullptr;
        // A unit connected afterwards is not closed by a second call.
        recordio::connectUnit(13, true);
        recordio::closeAllUnits();
        say(discarded ? "discarded\n" : "kept\n");
      },
      childOptions());
  const std::string expected = firstLines(result.out, 4);
  // Four expected lines, the same four as logged, then the last word. A close of unit 13 by the
  // second call would add a line and break the equality.
  EXPECT_EQ(result.out, expected + expected + "discarded\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(ScratchDir, CloseFailureEndsWithError28) {
  ChildResult result = testsupport::runInChild(
      [] {
        recordio::connectUnit(2, true);
        // The descriptor to fail is known only once unit 11 is connected. Unit 2 comes before it
        // in closing order and unit 12 after it, so the output shows both what was done before the
        // failure and what was not done after it.
        failingDescriptor = recordio::connectUnit(11, true).descriptor;
        recordio::connectUnit(12, true);
        // Unit 12, after the failing one, is left to the system.
        say(expectedCloses({2, 11}));
        osCalls.close = loggingClose;
        recordio::closeAllUnits();
        say("returned\n");
      },
      childOptions());
  // The numbered diagnostic is the very first line here: although the injected close sets EIO, no
  // OS-error line comes before it.
  EXPECT_EQ(firstLines(result.err, 1), "recio: severe (28): CLOSE error, unit 11, file " + path("fort.11") + "\n");
  EXPECT_EQ(result.exitStatus, 28);
  const std::string expected = firstLines(result.out, 2);
  // Two expected closes and the same two logged. A third close, or "returned" from a closeAllUnits
  // that came back, would make the output longer.
  EXPECT_EQ(result.out, expected + expected);
}

}  // namespace
