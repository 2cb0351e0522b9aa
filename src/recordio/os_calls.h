// The operating-system calls the record I/O layer makes, gathered in one
// table of function pointers. In a normal run every entry is the real POSIX
// call; unit tests replace single entries to provoke failures that cannot be
// caused from outside the process (a failed close, a failed fstat, memory
// exhausted at a chosen moment). The table is constant-initialised, so it
// does no work before main.
#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace recordio {

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*fstat)(int fd, struct stat* status);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*ftruncate)(int fd, off_t length);
  char* (*getcwd)(char* buffer, std::size_t size);
  void* (*realloc)(void* block, std::size_t size);
  int (*isatty)(int fd);
  int (*fcntl)(int fd, int command, int argument);
  int (*poll)(struct pollfd* descriptors, nfds_t count, int timeoutMilliseconds);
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

}  // namespace recordio
