// SPDX-License-Identifier: MIT
// Test support: a fixture that runs the built program in a scratch working
// directory of its own, with the five input tables as fort.11 .. fort.15
// there and the unit variables cleared but for those a test sets, and the
// limits a test may put on the program's process.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/sample_tables.h"

#if defined(__SANITIZE_ADDRESS__)
#define OPACITY_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OPACITY_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef OPACITY_TEST_UNDER_ASAN
#define OPACITY_TEST_UNDER_ASAN 0
#endif

namespace testsupport {

// AddressSanitizer's shadow memory rules out limits on the address space,
// and valgrind.
inline constexpr bool UNDER_ASAN = OPACITY_TEST_UNDER_ASAN != 0;

class ScratchRun : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string inputPath(int v) const { return path("fort." + std::to_string(11 + v)); }

  // Writes the five tables as fort.11 .. fort.15 of the working directory,
  // each aged so that a write would show.
  void writeTables(const Tables& tables);

  // The program in the scratch directory; env entries name units' files.
  ChildOptions options(const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    return programOptions(dir_, env);
  }

  std::string dir_;
  std::string realDir_;  // dir_ as the program names it
};

// Sets a limit of the calling process, soft and hard; for ChildOptions::inChild.
void setLimit(int resource, rlim_t bytes);

}  // namespace testsupport
