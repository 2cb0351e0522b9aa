// SPDX-License-Identifier: MIT
// The built program on FIFOs: a table that comes through one ends with its
// writer, and a merged table whose reader leaves ends the run with the
// system's reason, never by a hang or the pipe signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/child_process.h"
#include "support/diagnostics.h"
#include "support/fifo_feed.h"
#include "support/sample_tables.h"
#include "support/scratch_run.h"

namespace {

using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::errorLine;
using testsupport::expectDiagnostic;
using testsupport::feedFifo;
using testsupport::once;
using testsupport::sampleMerged;
using testsupport::sampleTables;

using FifoRun = testsupport::ScratchRun;

// A table that comes through a FIFO ends where its writer closes it: one
// line short it is error 24, and its last line needs no line feed, as in a
// file.
TEST_F(FifoRun, TableThroughAFifoEndsWithItsWriter) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string& table = sampleTables()[0];
  const struct {
    const char* what;
    std::string content;
    int status;
  } cases[] = {
      {"whole", table, 0},
      {"last line without line feed", table.substr(0, table.size() - 1), 0},
      {"one line short", table.substr(0, table.rfind('\n', table.size() - 2) + 1), 24},
      {"empty", "", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeTables(sampleTables());
    unlink(path("fort.2").c_str());
    ChildOptions o = options({{"FORT11", fifo}});
    o.timeoutSeconds = 3;
    o.whileRunning = [&](pid_t pid) { feedFifo(fifo, pid, once(c.content)); };
    const ChildResult r = testsupport::runProgram(o);
    if (c.status == 0) {
      EXPECT_EQ(r.termSignal, 0) << "still waiting after the writer closed";
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(testsupport::fileExists(path("fort.2")) && testsupport::readFile(path("fort.2")) == sampleMerged());
    } else {
      EXPECT_EQ(r.termSignal, 0) << "still waiting after the writer closed";
      expectDiagnostic(r, c.status, {errorLine(c.status, 11, fifo)});
      EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
    }
  }
}

// The merged table into a FIFO whose reader leaves after the first line:
// the run ends at a write that finds no reader, with error 38 after the
// system's reason, instead of waiting for ever on a FIFO that only it still
// holds, or dying by the pipe signal without a word.
TEST_F(FifoRun, MergedTableIntoAFifoWhoseReaderLeaves) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  writeTables(sampleTables());
  ChildOptions o = options({{"FORT2", fifo}});
  o.timeoutSeconds = 3;
  std::string got;
  o.whileRunning = [&](pid_t) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 40 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[40];
      const ssize_t n = read(fd, buffer, sizeof buffer - got.size());
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  };
  const ChildResult r = testsupport::runProgram(o);
  EXPECT_EQ(got, sampleMerged().substr(0, 40));
  EXPECT_NE(r.termSignal, SIGKILL) << "still writing after the reader left";
  expectDiagnostic(r, 38, {"recio: Broken pipe", errorLine(38, 2, fifo)});
}

}  // namespace
