// SPDX-License-Identifier: MIT
// Test support: what a file looked like, so that a test can tell that a run
// left it alone. A write, a cut or a change of mode shows in its bytes, its
// size or its times; ageFile first sets a modification time well in the
// past, so that even a write of the same bytes would show.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>

namespace testsupport {

struct FileState {
  std::string head;  // the whole file, or its first bytes for a huge one
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
};

inline constexpr std::size_t FILE_STATE_HEAD_BYTES = 1 << 20;

inline FileState fileState(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  FileState state{{}, st.st_size, st.st_mtim, st.st_ctim};
  if (S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    state.head.resize(std::min<std::size_t>(FILE_STATE_HEAD_BYTES, static_cast<std::size_t>(st.st_size)));
    if (fd >= 0 && pread(fd, state.head.data(), state.head.size(), 0) != static_cast<ssize_t>(state.head.size())) {
      state.head = "<unreadable>";
    }
    if (fd >= 0) close(fd);
  }
  return state;
}

inline void ageFile(const std::string& path) {
  const timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void expectUnchanged(const std::string& path, const FileState& before) {
  const FileState after = fileState(path);
  EXPECT_TRUE(after.head == before.head) << path << " was changed";
  EXPECT_EQ(after.size, before.size) << path;
  EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << path;
  EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << path;
  EXPECT_EQ(after.ctime.tv_sec, before.ctime.tv_sec) << path;
  EXPECT_EQ(after.ctime.tv_nsec, before.ctime.tv_nsec) << path;
}

}  // namespace testsupport
