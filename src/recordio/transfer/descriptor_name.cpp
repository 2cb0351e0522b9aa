// SPDX-License-Identifier: MIT
// The entries of /proc/<pid>/fd are magic links: following one does not
// read a path but jumps to the open file itself, and reading one gives
// "pipe:[…]" or the file's path as it was opened, which says nothing about
// which descriptor it was. So a name is judged by the way it reaches, never
// by reading the entry it ends at.
//
// Three steps, cheapest first:
//   1. the five names shells know (/dev/stdin, /dev/stdout, /dev/stderr,
//      /dev/fd/N, /proc/self/fd/N), by their spelling alone and without a
//      system call, so that they keep their meaning where /dev or /proc
//      lack them;
//   2. one openat2 with RESOLVE_NO_MAGICLINKS, which fails with ELOOP only
//      for a name whose lookup passes through a magic link. It asks for a
//      directory path descriptor, so that for an ordinary file it fails
//      (ENOTDIR) after the lookup and leaves no descriptor to close: an
//      ordinary name costs this one call;
//   3. for a name through a magic link, or for every name where openat2 is
//      missing, the lookup walked component by component as the kernel
//      walks it: links followed (40 at most), "." skipped, ".." taken from
//      the directory actually reached, and the walk stopped at the entry
//      of the process's own fd directory.
#include "recordio/transfer/descriptor_name.h"

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "recordio/os_calls.h"
#include "recordio/transfer/unit_files.h"

namespace recordio {
namespace {

// The kernel's limit on links followed in one lookup.
constexpr int MAX_LINKS = 40;

// Set when openat2 turns out not to be offered (an older kernel, or a
// filter that refuses it): later names go straight to the walk.
constinit bool walkOnly = false;

// Step 1: the N of "/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/fd/N"
// and "/proc/self/fd/N" as written; -1 for any other spelling.
int shellDescriptorName(std::string_view path) noexcept {
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int number = -1;
    const char* end = digits.data() + digits.size();
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return -1;
    const auto parsed = std::from_chars(digits.data(), end, number);
    return parsed.ec == std::errc{} && parsed.ptr == end ? number : -1;
  }
  return -1;
}

// An entry of an fd directory as procfs names it: decimal digits without a
// leading zero ("01" is no entry there).
int entryNumber(std::string_view name) noexcept {
  if (name.empty() || (name.size() > 1 && name[0] == '0')) return -1;
  int number = -1;
  const char* end = name.data() + name.size();
  const auto parsed = std::from_chars(name.data(), end, number);
  return parsed.ec == std::errc{} && parsed.ptr == end ? number : -1;
}

// A path held in a fixed buffer; false from every change that would not fit.
template <std::size_t CAPACITY>
struct PathText {
  char text[CAPACITY + 1];  // no need to clear: assign ends every text with its NUL
  std::size_t length = 0;

  std::string_view view() const noexcept { return {text, length}; }
  bool assign(std::string_view head, std::string_view tail) noexcept {
    if (head.size() + tail.size() > CAPACITY) return false;
    // head may lie in this very buffer, so it moves first; an empty view
    // may have no data pointer at all
    if (!head.empty()) std::memmove(text, head.data(), head.size());
    if (!tail.empty()) std::memcpy(text + head.size(), tail.data(), tail.size());
    length = head.size() + tail.size();
    text[length] = '\0';
    return true;
  }
};

// The process's own fd directories, as the walk reaches them with every
// link resolved: /proc/<pid>/fd, and /proc/<pid>/task/<tid>/fd, where
// /proc/thread-self leads.
struct OwnDirectories {
  PathText<64> process;
  PathText<96> thread;

  OwnDirectories() noexcept {
    char pid[16];
    char tid[16];
    const std::string_view p(pid, static_cast<std::size_t>(std::to_chars(pid, pid + sizeof pid, ::getpid()).ptr - pid));
    const std::string_view t(tid, static_cast<std::size_t>(std::to_chars(tid, tid + sizeof tid, ::gettid()).ptr - tid));
    char text[96];
    std::size_t n = 0;
    auto put = [&](std::string_view s) {
      std::memcpy(text + n, s.data(), s.size());
      n += s.size();
    };
    put("/proc/");
    put(p);
    put("/fd");
    process.assign({text, n}, {});
    n = 0;
    put("/proc/");
    put(p);
    put("/task/");
    put(t);
    put("/fd");
    thread.assign({text, n}, {});
  }

  bool holds(std::string_view directory) const noexcept {
    return directory == process.view() || directory == thread.view();
  }
};

// Step 3. reached is the directory the walk stands in, every link on the
// way resolved (empty for the root); rest is what is still to be walked.
// A link's target replaces the link in rest, so rest can grow to a target
// plus the remainder of the name.
int walkToDescriptor(const char* path) noexcept {
  const OwnDirectories own;
  PathText<MAX_PATH_BYTES> reached;
  PathText<2 * MAX_PATH_BYTES> rest[2];
  int current = 0;
  if (!rest[current].assign(path, {})) return -1;
  char target[MAX_PATH_BYTES + 1];
  int links = 0;
  for (std::string_view left = rest[current].view();;) {
    while (left.starts_with('/')) left.remove_prefix(1);
    if (left.empty()) return -1;  // the name ends at a directory
    const std::size_t slash = left.find('/');
    const std::string_view component = left.substr(0, slash);
    const std::string_view after = slash == std::string_view::npos ? std::string_view() : left.substr(slash);
    if (component == ".") {
      left = after;
      continue;
    }
    if (component == "..") {
      const std::size_t up = reached.view().rfind('/');
      reached.length = up == std::string_view::npos ? 0 : up;
      reached.text[reached.length] = '\0';
      left = after;
      continue;
    }
    // The entry itself is never looked at: whatever follows it (even a
    // slash) is the kernel's to judge on the open file, and no descriptor.
    if (own.holds(reached.view())) return after.empty() ? entryNumber(component) : -1;
    const std::size_t parent = reached.length;
    // after is kept in rest; reached is a buffer of its own.
    if (!reached.assign(reached.view(), "/") || !reached.assign(reached.view(), component)) return -1;
    struct stat status {};
    if (osCalls.lstat(reached.text, &status) != 0) return -1;
    if (S_ISLNK(status.st_mode)) {
      if (++links > MAX_LINKS) return -1;
      const ssize_t n = osCalls.readlink(reached.text, target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return -1;
      const std::string_view link(target, static_cast<std::size_t>(n));
      reached.length = link.front() == '/' ? 0 : parent;
      reached.text[reached.length] = '\0';
      const int next = 1 - current;
      if (!rest[next].assign(link, after)) return -1;
      current = next;
      left = rest[current].view();
      continue;
    }
    if (!S_ISDIR(status.st_mode) && after.find_first_not_of('/') != std::string_view::npos) return -1;
    left = after;
  }
}

}  // namespace

int ownDescriptorNamed(const char* path) noexcept {
  const int named = shellDescriptorName(path);
  if (named >= 0) return named;
  if (!walkOnly) {
    const int probe = osCalls.openResolving(path, O_PATH | O_DIRECTORY | O_CLOEXEC, RESOLVE_NO_MAGICLINKS);
    if (probe >= 0) {
      osCalls.close(probe);
      return -1;
    }
    // A filter that refuses the call may say EPERM; the walk answers the
    // same question, only with more calls.
    if (errno == ENOSYS || errno == EPERM) {
      walkOnly = true;
    } else if (errno != ELOOP) {
      return -1;
    }
  }
  return walkToDescriptor(path);
}

}  // namespace recordio
