#include "recordio/os_calls.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace recordio {
namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int statFile(int fd, struct stat* status) { return ::fstat(fd, status); }
int closeFile(int fd) { return ::close(fd); }
ssize_t readFile(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t writeFile(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
int truncateFile(int fd, off_t length) { return ::ftruncate(fd, length); }
char* workingDirectory(char* buffer, std::size_t size) { return ::getcwd(buffer, size); }
void* resize(void* block, std::size_t size) { return std::realloc(block, size); }

constexpr OsCalls REAL_OS_CALLS{openFile,  statFile,     closeFile,        readFile,
                                writeFile, truncateFile, workingDirectory, resize};

}  // namespace

constinit OsCalls osCalls = REAL_OS_CALLS;

OsCalls realOsCalls() noexcept { return REAL_OS_CALLS; }

}  // namespace recordio
