// SPDX-License-Identifier: MIT
// Test support: what the tests of a cross build cannot do where they run
// under an emulator (qemu-user, the toolchain file's
// CMAKE_CROSSCOMPILING_EMULATOR). A program that a test starts as a child
// runs only where the kernel hands the target's executables to the
// emulator (binfmt_misc), which a CI machine may not have; strace,
// valgrind, namespaces and a second user do not reach into the emulator;
// and the emulator adds a line of its own to standard error when the
// target dies by a signal. Tests that need any of these skip there.
#pragma once

namespace testsupport {

// The start of a skip's reason where the tests run under the emulator, or
// nullptr where they run on the machine they were built for.
constexpr const char* underEmulator() {
#ifdef OPACITY_TARGET_EMULATOR
  return "machine: the tests run under the emulator " OPACITY_TARGET_EMULATOR;
#else
  return nullptr;
#endif
}

// The rest of the reason for a test that starts the built program.
constexpr const char* STARTS_NO_PROGRAM =
    ", which cannot start the built program as a child without binfmt_misc, "
    "and which strace, valgrind, namespaces and a second user do not reach";

}  // namespace testsupport
