// SPDX-License-Identifier: MIT
// The built program's traceback against its own debugging information: the
// lines, sources and inlined levels that addr2line finds for every listed
// PC, the running image's lines when its file was replaced, and the plain
// "Unknown" columns, with everything else as it was, wherever that
// information is missing or cannot be read.
//
// Every run is started with address-space randomisation off, so that runs
// of the program and of its copies list the same PCs and can be compared
// line by line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <functional>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "recordio/run/traceback.h"
#include "support/child_process.h"
#include "support/fifo_feed.h"
#include "support/traceback_lines.h"

namespace {

using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::Frame;
using testsupport::splitLines;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void fixedLayout() { ::personality(ADDR_NO_RANDOMIZE); }

// The lines of one traceback grouped by PC: one stack frame each, its
// inlined levels first and the routine that holds them last.
std::vector<std::vector<Frame>> stackFrames(const std::vector<Frame>& frames) {
  std::vector<std::vector<Frame>> grouped;
  for (const Frame& frame : frames) {
    if (grouped.empty() || grouped.back().back().pc != frame.pc) grouped.emplace_back();
    grouped.back().push_back(frame);
  }
  return grouped;
}

ChildResult runTool(const char* tool, const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.argv = {testsupport::findOnPath(tool)};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  return testsupport::runProgram(options);
}

// The address of the program's first mapping in process pid: its load
// bias, since a position-independent program is linked at 0.
std::uintptr_t loadBias(pid_t pid) {
  char exe[4096];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe);
  std::istringstream maps(testsupport::readFile("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; n > 0 && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (std::stoull(offset, nullptr, 16) == 0 && path.rfind(std::string(exe, static_cast<std::size_t>(n)), 0) == 0) {
      return std::stoull(range, nullptr, 16);
    }
  }
  ADD_FAILURE() << "no mapping of the program in " << pid;
  return 0;
}

struct FifoRun {
  ChildResult result;
  std::uintptr_t bias = 0;
};

// The program started on a FIFO for its first table. Once it waits there
// its load bias is read, then then() runs: it feeds the FIFO (the run ends
// with error 29, the second table being missing) or sends a signal.
FifoRun runThroughFifo(const std::string& program, const std::function<void(pid_t, const std::string&)>& then) {
  const std::string dir = testsupport::makeTempDir();
  const std::string fifo = dir + "/first.fifo";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ChildOptions options = testsupport::programOptions(dir, {{"FORT11", fifo}});
  options.argv = {program};
  options.inChild = fixedLayout;
  FifoRun run;
  options.whileRunning = [&](pid_t pid) {
    for (int i = 0; i < 10000 && !testsupport::waitsOn(pid, fifo); ++i) ::usleep(1000);
    run.bias = loadBias(pid);
    then(pid, fifo);
  };
  run.result = testsupport::runProgram(options);
  testsupport::removeTree(dir);
  return run;
}

void feedFirstTable(pid_t pid, const std::string& fifo) {
  const std::string table = testsupport::readFile(std::string(OPACITY_EXAMPLES_DIR) + "/v0kms.dat");
  testsupport::feedFifo(fifo, pid, testsupport::once(table));
}

void sendSegmentationFault(pid_t pid, const std::string&) { ::kill(pid, SIGSEGV); }

struct Level {
  std::string function;  // the routine as addr2line names it
  std::string line = "Unknown";
  std::string source = "Unknown";
};

// addr2line's levels at each address, innermost first, with its "??" and
// "?" as the traceback's "Unknown".
std::vector<std::vector<Level>> addr2line(const std::string& binary, const std::vector<std::uintptr_t>& addresses,
                                          bool inlined) {
  std::vector<std::string> arguments = {"-a", "-f", "-e", binary};
  if (inlined) arguments.emplace_back("-i");
  for (std::uintptr_t address : addresses) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, address);
    arguments.emplace_back(hex);
  }
  const ChildResult r = runTool("addr2line", arguments);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::vector<Level>> levels;
  const std::vector<std::string> lines = splitLines(r.out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("0x", 0) == 0 && lines[i].find_first_not_of("0123456789abcdef", 2) == std::string::npos) {
      levels.emplace_back();
      continue;
    }
    if (levels.empty() || i + 1 >= lines.size()) break;
    Level level{lines[i]};
    std::string position = lines[++i];
    position = position.substr(0, position.find(" (discriminator"));
    const std::size_t colon = position.rfind(':');
    const std::string file = position.substr(0, colon), line = position.substr(colon + 1);
    // Without a line, addr2line may still name the object file of a
    // symbol, which is no source position.
    if (line != "?" && line != "0") {
      level.line = line;
      if (file != "??" && !file.empty()) level.source = baseName(file);
    }
    levels.back().push_back(level);
  }
  EXPECT_EQ(levels.size(), addresses.size()) << r.out;
  return levels;
}

// Every listed PC of the program against addr2line: the same levels, each
// with the same line and source file. The lookup address is the PC less the load bias, less one for a
// return address; only the frame that the signal interrupted, the one
// after the signal trampoline, holds the faulting instruction itself.
void expectAgreesWithAddr2line(const FifoRun& run, std::size_t header, const std::string& binary) {
  const auto frames = stackFrames(testsupport::tracebackAt(splitLines(run.result.err), header));
  std::vector<std::uintptr_t> pcs;
  for (const auto& frame : frames) pcs.push_back(frame.back().pc - run.bias);
  const auto symbols = addr2line(binary, pcs, false);
  std::vector<std::uintptr_t> lookups;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const bool exact = i > 0 && i - 1 < symbols.size() && !symbols[i - 1].empty() &&
                       symbols[i - 1].front().function == "__restore_rt";
    lookups.push_back(pcs[i] - (exact ? 0 : 1));
  }
  const auto levels = addr2line(binary, lookups, true);
  int withLines = 0;
  for (std::size_t i = 0; i < frames.size() && i < levels.size(); ++i) {
    const std::vector<Frame>& frame = frames[i];
    if (frame.back().module != baseName(binary)) continue;
    SCOPED_TRACE(frame.back().routine);
    ASSERT_EQ(frame.size(), levels[i].size()) << run.result.err;
    for (std::size_t k = 0; k < frame.size(); ++k) {
      EXPECT_EQ(frame[k].line, levels[i][k].line);
      EXPECT_EQ(frame[k].source, levels[i][k].source);
      withLines += frame[k].line != "Unknown" ? 1 : 0;
    }
  }
  EXPECT_GE(withLines, 3) << "the program's own frames have lines:\n" << run.result.err;
}

TEST(Traceback, AgreesWithAddr2lineForEveryPc) {
  const struct {
    const char* what;
    std::function<void(pid_t, const std::string&)> then;
    const char* firstLine;
    std::size_t header;  // the index of the traceback's header line
    int status;
  } cases[] = {
      {"error 29", feedFirstTable, "recio: No such file or directory", 2, 29},
      {"segmentation fault", sendSegmentationFault, "recio: severe (174): SIGSEGV, segmentation fault occurred", 1,
       174},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FifoRun run = runThroughFifo(testsupport::programPath(), c.then);
    EXPECT_EQ(run.result.exitStatus, c.status);
    ASSERT_FALSE(run.result.err.empty());
    EXPECT_EQ(splitLines(run.result.err)[0], c.firstLine);
    expectAgreesWithAddr2line(run, c.header, testsupport::programPath());
  }
}

// The file the program was started from is removed while the run waits on
// a FIFO and another takes its name (a copy without debugging information):
// the lines still come from the image that runs, and the Image column
// shows the name it was started by.
TEST(Traceback, ReplacedExecutableKeepsItsLines) {
  const std::string dir = testsupport::makeTempDir();
  const std::string program = dir + "/om-proj";
  const std::string stripped = dir + "/stripped";
  ASSERT_EQ(runTool("cp", {testsupport::programPath(), program}).exitStatus, 0);
  ASSERT_EQ(runTool("strip", {"--strip-debug", "-o", stripped, program}).exitStatus, 0);

  const FifoRun reference = runThroughFifo(program, feedFirstTable);
  const FifoRun replaced = runThroughFifo(program, [&](pid_t pid, const std::string& fifo) {
    EXPECT_EQ(::unlink(program.c_str()), 0);
    EXPECT_EQ(::rename(stripped.c_str(), program.c_str()), 0);
    feedFirstTable(pid, fifo);
  });
  testsupport::removeTree(dir);

  EXPECT_EQ(replaced.result.exitStatus, 29);
  const auto expected = testsupport::tracebackAt(splitLines(reference.result.err), 2);
  const auto frames = testsupport::tracebackAt(splitLines(replaced.result.err), 2);
  ASSERT_EQ(frames.size(), expected.size()) << replaced.result.err;
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], expected[i]) << replaced.result.err;
  EXPECT_EQ(frames.front().module, "om-proj");
  EXPECT_EQ(frames.front().source, "run_error.cpp") << replaced.result.err;
}

// A copy of the program whose debugging sections have some bytes
// overwritten, differently for each seed.
void writeCorruptedCopy(const std::string& from, const std::string& to, unsigned seed) {
  std::string image = testsupport::readFile(from);
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  const char* names = image.data() + sections[header.e_shstrndx].sh_offset;
  std::vector<Elf64_Shdr> debugging;
  for (const Elf64_Shdr& section : sections) {
    if (std::strncmp(names + section.sh_name, ".debug_", 7) == 0 && section.sh_size > 0) debugging.push_back(section);
  }
  ASSERT_FALSE(debugging.empty());
  std::mt19937 random(seed);
  const Elf64_Shdr& section = debugging[random() % debugging.size()];
  const std::size_t at = section.sh_offset + random() % section.sh_size;
  const std::size_t length = 1 + random() % 64;
  for (std::size_t i = at; i < at + length && i < section.sh_offset + section.sh_size; ++i) {
    image[i] = static_cast<char>(seed % 2 == 0 ? random() : 0xFF);
  }
  testsupport::writeFile(to, image);
  ASSERT_EQ(::chmod(to.c_str(), 0755), 0);
}

enum class Expect {
  Plain,        // every frame once, Line and Source "Unknown"
  PlainOrFull,  // each frame either so or as in the reference
  Intact,       // diagnostic and status as in the reference, frames a prefix of its PCs
};

struct FallbackCase {
  std::string what;
  std::string program;
  std::function<void()> inChild;
  Expect expect;
  bool sameRoutines = true;  // the routine column as in the reference
  std::string lines = {};    // before the traceback, "@" for the directory; empty: the reference's
  int status = 29;
};

// The limit counts from descriptor 0, so whatever the test inherited is
// closed first.
void limitDescriptors(rlim_t count) {
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  const rlimit limit{count, count};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void limitAddressSpace(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &limit);
}

// /proc replaced by an empty file system in a mount namespace of the
// child's own, made private first so that the mount stays there (only
// /proc: in a chroot the root is no mount point); where that is not allowed
// the child says so and ends with 77.
constexpr int CANNOT_HIDE_PROC = 77;
void hideProc() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
    std::fprintf(stderr, "cannot hide /proc here: %s\n", std::strerror(errno));
    ::_exit(CANNOT_HIDE_PROC);
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Whether the program is loaded by the dynamic loader, which needs
// descriptors of its own before the program runs.
bool dynamicallyLinked(const std::string& path) {
  const std::string image = testsupport::readFile(path);
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// The missing first table, run on copies stripped or corrupted and under
// conditions that keep the reader from the debugging information: each
// frame of the reference run either keeps its lines or is listed once with
// "Unknown" in both columns; the diagnostic lines, the status, the PCs and
// (where the symbol table is still readable) the routine names stay.
class Fallback : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir();
    work_ = dir_ + "/work";
    ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    reference_ = run(program_, {});
    ASSERT_EQ(reference_.exitStatus, 29);
    referenceLines_ = reference_.err.substr(0, reference_.err.find("Image "));
    expected_ = stackFrames(testsupport::tracebackAt(splitLines(reference_.err), 2));
  }
  void TearDown() override { testsupport::removeTree(dir_); }

  ChildResult run(const std::string& path, const std::function<void()>& setUp) const {
    ChildOptions options = testsupport::programOptions(work_);
    options.argv = {path};
    options.inChild = [setUp] {
      fixedLayout();
      if (setUp) setUp();
    };
    return testsupport::runProgram(options);
  }

  // A copy of the program in a directory of its own, stripped by strip
  // with the arguments given.
  std::string strippedCopy(const std::string& name, const std::vector<std::string>& strip) const {
    const std::string path = dir_ + "/" + name + "/opacity_merge";
    EXPECT_EQ(::mkdir((dir_ + "/" + name).c_str(), 0755), 0);
    std::vector<std::string> arguments = strip;
    arguments.insert(arguments.end(), {"-o", path, program_});
    EXPECT_EQ(runTool("strip", arguments).exitStatus, 0);
    return path;
  }

  // Checks the run of a case against the reference; whether every frame
  // came out plain.
  bool expectFallback(const FallbackCase& c) { return expectFallback(c, run(c.program, c.inChild)); }
  bool expectFallback(const FallbackCase& c, const ChildResult& r) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.exitStatus, c.status);
    const std::string lines = c.lines.empty() ? referenceLines_ : replaceAll(c.lines, "@", work_);
    EXPECT_EQ(r.err.substr(0, lines.size()), lines) << r.err;
    if (r.err.substr(0, lines.size()) != lines) return false;
    const auto frames = stackFrames(testsupport::tracebackAt(splitLines(r.err), splitLines(lines).size()));
    if (c.expect == Expect::Intact) {
      EXPECT_LE(frames.size(), expected_.size()) << r.err;
      for (std::size_t i = 0; i < frames.size() && i < expected_.size(); ++i) {
        EXPECT_EQ(frames[i].back().pc, expected_[i].back().pc);
      }
      return false;
    }
    EXPECT_EQ(frames.size(), expected_.size()) << r.err;
    if (frames.size() != expected_.size()) return false;
    bool plain = true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::vector<Frame>& frame = frames[i];
      const Frame& outermost = expected_[i].back();
      const bool full = c.expect == Expect::PlainOrFull && frame == expected_[i];
      plain = plain && frame.back().line == "Unknown";
      if (full) continue;
      EXPECT_EQ(frame.size(), 1u) << r.err;
      if (frame.size() != 1) return false;
      EXPECT_EQ(frame[0].pc, outermost.pc);
      EXPECT_EQ(frame[0].line, "Unknown");
      EXPECT_EQ(frame[0].source, "Unknown");
      if (c.sameRoutines) {
        EXPECT_EQ(frame[0].routine, outermost.routine);
      }
    }
    return plain;
  }

  const std::string program_ = testsupport::programPath();
  std::string dir_;
  std::string work_;
  ChildResult reference_;
  std::string referenceLines_;
  std::vector<std::vector<Frame>> expected_;
};

TEST_F(Fallback, FallsBackToUnknownAndChangesNothingElse) {
  std::vector<FallbackCase> cases = {
      {"debugging information stripped", strippedCopy("debug", {"--strip-debug"}), {}, Expect::Plain, true, "", 29},
      // Only the exported routines keep their names.
      {"all symbols stripped", strippedCopy("all", {"--strip-all"}), {}, Expect::Plain, false, "", 29},
  };
  const rlim_t counts[] = {4, 5, 6};
  for (const rlim_t count : counts) {
    cases.push_back({std::to_string(count) + " descriptors", program_, [count] { limitDescriptors(count); },
                     Expect::PlainOrFull, true, "", 29});
  }
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const std::string path = dir_ + "/corrupted-" + std::to_string(seed) + "/opacity_merge";
    ::mkdir((dir_ + "/corrupted-" + std::to_string(seed)).c_str(), 0755);
    writeCorruptedCopy(program_, path, seed);
    cases.push_back(
        {"debugging sections corrupted, seed " + std::to_string(seed), path, {}, Expect::Intact, true, "", 29});
  }
  for (const FallbackCase& c : cases) expectFallback(c);
}

// The sanitizer runtime cannot start without /proc or in a small address
// space, and the dynamic loader not without a descriptor: these cases are
// tests of their own, which such builds skip.
TEST_F(Fallback, ProcHidden) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "machine: a build with AddressSanitizer cannot start with /proc hidden";
  const FallbackCase c = {"/proc hidden", program_, hideProc, Expect::Plain, false, "", 29};
  const ChildResult r = run(c.program, c.inChild);
  if (r.exitStatus == CANNOT_HIDE_PROC && r.err.rfind("cannot hide /proc", 0) == 0) {
    GTEST_SKIP() << "machine: " << r.err.substr(0, r.err.find('\n'));
  }
  expectFallback(c, r);
}

TEST_F(Fallback, ThreeDescriptors) {
  if (dynamicallyLinked(program_)) {
    GTEST_SKIP() << "machine: a dynamically linked program cannot start with 3 descriptors (this build's is)";
  }
  expectFallback({"3 descriptors", program_, [] { limitDescriptors(3); }, Expect::Plain, false,
                  "recio: Too many open files\nrecio: severe (30): open failure, unit 11, file @/fort.11\n", 30});
}

// The address-space limits start at the smallest in which the program
// reaches the reference's diagnostic (with less it runs out of memory
// itself, or cannot start) and rise in steps well below what the reader
// needs, so that some leave it no room.
TEST_F(Fallback, SmallAddressSpaces) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "machine: a build with AddressSanitizer cannot start in a small address space";
  rlim_t fails = 0, starts = rlim_t{64} << 20;
  while (starts - fails > 4096) {
    const rlim_t limit = (fails + starts) / 2 / 4096 * 4096;
    const std::string err = run(program_, [limit] { limitAddressSpace(limit); }).err;
    const bool reported = err.rfind(referenceLines_, 0) == 0;
    (reported ? starts : fails) = limit;
  }
  int plainAddressSpaces = 0;
  for (rlim_t limit = starts; limit < starts + (rlim_t{1} << 20); limit += 64 * 1024) {
    const FallbackCase c = {"address space " + std::to_string(limit / 1024) + " KiB",
                            program_,
                            [limit] { limitAddressSpace(limit); },
                            Expect::PlainOrFull,
                            true,
                            "",
                            29};
    if (expectFallback(c)) ++plainAddressSpaces;
  }
  EXPECT_GT(plainAddressSpaces, 0) << "no address-space limit kept the lines out";
}

}  // namespace
