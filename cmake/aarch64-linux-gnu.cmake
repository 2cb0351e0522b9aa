# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit ARM Linux with Debian's aarch64-linux-gnu
# toolchain (package g++-aarch64-linux-gnu; script/bootstrap arm64), and
# runs what the build and the tests run under qemu-user
# (qemu-user-static), which finds the target's shared libraries in the
# toolchain's sysroot. The emulator wraps only the commands CMake runs
# itself (test discovery, the tests); a program that a test starts as a
# child runs only where binfmt_misc hands it to qemu, which a CI machine
# may not have, so such tests skip (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OPACITY_TARGET_TRIPLET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER ${OPACITY_TARGET_TRIPLET}-g++)
set(OPACITY_TARGET_SYSROOT /usr/${OPACITY_TARGET_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${OPACITY_TARGET_SYSROOT})

# Libraries, headers and CMake packages come from the target's tree only,
# so that find_package(GTest) does not take the build machine's amd64
# library; programs (git, gzip, dpkg-buildflags) are the build machine's.
set(CMAKE_FIND_ROOT_PATH ${OPACITY_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
