// SPDX-License-Identifier: MIT
#include "support/scratch_run.h"

#include <unistd.h>

#include "support/diagnostics.h"
#include "support/file_state.h"

namespace testsupport {

void ScratchRun::SetUp() {
  dir_ = makeTempDir();
  realDir_ = realPath(dir_);
}

void ScratchRun::TearDown() { removeTree(dir_); }

void ScratchRun::writeTables(const Tables& tables) {
  for (int v = 0; v < 5; ++v) {
    writeFile(inputPath(v), tables[static_cast<std::size_t>(v)]);
    // Aging has to follow the write, which would itself renew the file's modification time.
    ageFile(inputPath(v));
  }
}

void setLimit(int resource, rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  // Called in the child before the program starts, so _exit ends it at once with status 251,
  // running none of the exit handlers or stream flushes inherited from the test process.
  if (setrlimit(resource, &limit) != 0) _exit(251);
}

}  // namespace testsupport
