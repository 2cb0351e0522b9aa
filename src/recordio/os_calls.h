// SPDX-License-Identifier: MIT
// The operating-system calls the record I/O layer makes, gathered in one
// table of function pointers. In a normal run every entry is the real POSIX
// call; unit tests replace single entries to provoke failures that cannot be
// caused from outside the process (a failed close, a failed fstat, memory
// exhausted at a chosen moment). The table is constant-initialised, so it
// does no work before main. openRobustly is the one way the layer opens a
// file; allocation and release go through realloc and free here, so that a
// test that takes over one sees the other.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace recordio {

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*stat)(const char* path, struct stat* status);
  int (*fstat)(int fd, struct stat* status);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  char* (*getcwd)(char* buffer, std::size_t size);
  void* (*realloc)(void* block, std::size_t size);
  void (*free)(void* block);
  int (*fcntl)(int fd, int command, int argument);
  // access with the effective ids, as an open would be judged
  int (*access)(const char* path, int mode);
  // openat2 from the working directory with how.resolve = resolve (mode 0);
  // -1 with ENOSYS where the kernel or a filter does not offer the call
  int (*openResolving)(const char* path, int flags, std::uint64_t resolve);
  int (*lstat)(const char* path, struct stat* status);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
};

// The table in use. Tests swap entries and restore them with realOsCalls().
extern OsCalls osCalls;
OsCalls realOsCalls() noexcept;

// Makes a system call again for as long as a signal interrupts it (-1 with
// EINTR) and returns what the last attempt returned: the one place the
// layer retries.
template <typename Call>
inline auto retryInterrupted(Call call) noexcept(noexcept(call())) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

// open with close-on-exec, retried while a signal interrupts it (a FIFO's
// open waits for its partner and can be interrupted). Every open of the
// layer goes through here.
inline int openRobustly(const char* path, int flags, mode_t mode = 0) noexcept {
  return retryInterrupted([&] { return osCalls.open(path, flags | O_CLOEXEC, mode); });
}

}  // namespace recordio
