// SPDX-License-Identifier: MIT
// Linked, in a cross build whose tests run under an emulator, into each
// test program whose every test starts the built program as a child or
// drives it with strace, valgrind, namespaces or a second user: each of
// its tests skips, with the reason (support/emulated_target.h).
#include <gtest/gtest.h>

#include "support/emulated_target.h"

namespace {

// A skip recorded as a test starts keeps its body from running, and the
// test counts as skipped. (A skip in a global environment's set-up would
// keep every test from running too, but gtest then calls them passed.)
class SkipEveryTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& /*test*/) override { skip(); }

 private:
  static void skip() {
    if (testsupport::underEmulator() != nullptr)
      GTEST_SKIP() << testsupport::underEmulator() << testsupport::STARTS_NO_PROGRAM;
  }
};

[[maybe_unused]] const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipEveryTest);
  return true;
}();

}  // namespace
