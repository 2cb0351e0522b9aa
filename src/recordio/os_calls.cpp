// SPDX-License-Identifier: MIT
// The real entries of the osCalls table. Each is a thin forwarder so that the
// table holds plain function pointers of one fixed shape, and the table itself
// is constant data: nothing runs before main to fill it.
#include "recordio/os_calls.h"

#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace recordio {
namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int statPath(const char* path, struct stat* status) { return ::stat(path, status); }
int statFile(int fd, struct stat* status) { return ::fstat(fd, status); }
int closeFile(int fd) { return ::close(fd); }
ssize_t readFile(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t writeFile(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
off_t seekFile(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int truncateFile(int fd, off_t length) { return ::ftruncate(fd, length); }
char* workingDirectory(char* buffer, std::size_t size) { return ::getcwd(buffer, size); }
void* resize(void* block, std::size_t size) { return std::realloc(block, size); }
void release(void* block) { std::free(block); }
int control(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int mayAccess(const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); }
// The C library has no wrapper for openat2.
int openResolvingPath(const char* path, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(static_cast<unsigned>(flags));
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}
int statLink(const char* path, struct stat* status) { return ::lstat(path, status); }
ssize_t readLink(const char* path, char* buffer, std::size_t size) { return ::readlink(path, buffer, size); }

constexpr OsCalls REAL_OS_CALLS{
    .open = openFile,
    .stat = statPath,
    .fstat = statFile,
    .close = closeFile,
    .read = readFile,
    .write = writeFile,
    .lseek = seekFile,
    .ftruncate = truncateFile,
    .getcwd = workingDirectory,
    .realloc = resize,
    .free = release,
    .fcntl = control,
    .access = mayAccess,
    .openResolving = openResolvingPath,
    .lstat = statLink,
    .readlink = readLink,
};

}  // namespace

constinit OsCalls osCalls = REAL_OS_CALLS;

OsCalls realOsCalls() noexcept { return REAL_OS_CALLS; }

}  // namespace recordio
