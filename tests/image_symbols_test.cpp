// SPDX-License-Identifier: MIT
// Routine names from the executable's own symbol table: the lookup in this
// test program, where internal routines are not exported, and the traceback
// of the built program, whichever way it is linked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "recordio/run/image_symbols.h"
#include "support/child_process.h"
#include "support/emulated_target.h"
#include "support/traceback_lines.h"

namespace {

// Internal linkage: the dynamic loader cannot name it, the file can.
[[gnu::noinline]] int internalRoutine(int x) {
  __asm__ __volatile__("" ::: "memory");
  return x * 3 + 1;
}

std::uintptr_t addressOf(int (*routine)(int)) { return reinterpret_cast<std::uintptr_t>(routine); }

TEST(ImageSymbols, NamesAnInternalRoutineOfTheProgram) {
  recordio::ImageSymbols image;
  const std::uintptr_t inside = addressOf(&internalRoutine) + 1;
  ASSERT_TRUE(recordio::ImageSymbols::holds(inside));
  char name[256];
  const std::string symbol(name, image.routineAt(inside, name, sizeof name));
  EXPECT_NE(symbol.find("internalRoutine"), std::string::npos) << symbol;
  EXPECT_EQ(std::string(image.moduleName()), "image_symbols_test");

  // Cut to the room given.
  char small[4];
  EXPECT_EQ(image.routineAt(inside, small, sizeof small), sizeof small);
}

TEST(ImageSymbols, DataAndStackAreNoRoutines) {
  static int staticData = 0;
  int onStack = 0;
  EXPECT_FALSE(recordio::ImageSymbols::holds(reinterpret_cast<std::uintptr_t>(&onStack)));
  EXPECT_FALSE(recordio::ImageSymbols::holds(reinterpret_cast<std::uintptr_t>(&staticData)));
  recordio::ImageSymbols image;
  char name[64];
  EXPECT_EQ(image.routineAt(reinterpret_cast<std::uintptr_t>(&staticData), name, sizeof name), 0u);
}

// A missing first table: the traceback runs from the failing connection
// down to main, every frame of the program named.
TEST(ImageSymbols, TheProgramsTracebackNamesItsRoutines) {
  if (testsupport::underEmulator() != nullptr)
    GTEST_SKIP() << testsupport::underEmulator() << testsupport::STARTS_NO_PROGRAM;
  const std::string dir = testsupport::makeTempDir();
  testsupport::ChildOptions options;
  options.argv = {testsupport::programPath()};
  options.workDir = dir;
  options.unsetEnv = {"FORT0", "FORT11"};
  const testsupport::ChildResult r = testsupport::runProgram(options);
  testsupport::removeTree(dir);
  EXPECT_EQ(r.exitStatus, 29);
  std::size_t at = 0;
  for (const char* routine : {"raiseRunError", "connectUnitFile", "readFormatted", "readInputTable", "main"}) {
    const std::string column = "  " + std::string(routine) + std::string(19 - 2 - std::string(routine).size(), ' ');
    at = r.err.find("opacity_merge", at);
    at = r.err.find(column, at);
    ASSERT_NE(at, std::string::npos) << routine << " missing or out of order in\n" << r.err;
  }
}

// The Image column names the program by the base name of its file (cut to
// 17 characters) wherever it lies, a path of 300 bytes and more included.
TEST(ImageSymbols, TheImageColumnUnderALongPath) {
  if (testsupport::underEmulator() != nullptr)
    GTEST_SKIP() << testsupport::underEmulator() << testsupport::STARTS_NO_PROGRAM;
  const std::string dir = testsupport::makeTempDir();
  std::string deep = dir;
  for (const char part : {'a', 'b'}) {
    deep += "/" + std::string(150, part);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep;
  }
  const std::string program = deep + "/opacity_merge_in_a_deep_folder";
  ASSERT_GE(program.size(), 300u);
  testsupport::writeFile(program, testsupport::readFile(testsupport::programPath()));
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  testsupport::ChildOptions options;
  options.argv = {program};
  options.workDir = dir;
  options.unsetEnv = {"FORT0", "FORT11"};
  const testsupport::ChildResult r = testsupport::runProgram(options);
  testsupport::removeTree(dir);
  EXPECT_EQ(r.exitStatus, 29) << r.err;
  const auto frames = testsupport::tracebackAt(testsupport::splitLines(r.err), 2);
  ASSERT_FALSE(frames.empty()) << r.err;
  EXPECT_EQ(frames.front().module, "opacity_merge_in_") << r.err;
}

}  // namespace
