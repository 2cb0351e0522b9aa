// SPDX-License-Identifier: MIT
// The built program when the system fails it: a file-size limit in the
// middle of the merged table, a read the system rejects, a line longer than
// the memory the process may have. Each run ends with the exact diagnostic
// and status, never by a crash or a hang, and leaves no more of the merged
// table than the records it completed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "merge/merged_record.h"
#include "support/child_process.h"
#include "support/diagnostics.h"
#include "support/fifo_feed.h"
#include "support/file_state.h"
#include "support/sample_tables.h"
#include "support/scratch_run.h"

namespace {

using testsupport::ageFile;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::errorLine;
using testsupport::expectDiagnostic;
using testsupport::expectUnchanged;
using testsupport::FileState;
using testsupport::fileState;
using testsupport::Lines;
using testsupport::sampleMerged;
using testsupport::sampleTables;
using testsupport::setLimit;
using testsupport::splitLines;
using testsupport::tracebackHeader;
using testsupport::UNDER_ASAN;

using SystemFaults = testsupport::ScratchRun;

const std::string BUFFER_ERROR_TEXT = "cannot allocate memory for the file buffer - out of memory";

// A file-size limit stops the merged table at limit bytes: the run ends with
// error 38, and the file holds the table's first bytes, every record before
// the failing one whole, and nothing else, also where a longer old table was
// there before. Only when the first record itself fails is there no cut: an
// old table then keeps every byte the run did not write over.
TEST_F(SystemFaults, FileSizeLimitInTheMiddleOfTheTable) {
  // The title record is 40 bytes with its line feed, every other 81: the
  // limits fall on and beside those boundaries.
  const std::size_t titleBytes = merge::MERGED_TITLE.size() + 1;
  const std::size_t recordBytes = static_cast<std::size_t>(merge::MERGED_RECORD_WIDTH) + 1;
  const struct {
    rlim_t limit;
    bool oldTable;
  } cases[] = {
      {0, false},      {10, false}, {40, false}, {121, false}, {8221, false}, {100000, false},
      {190000, false}, {0, true},   {10, true},  {39, true},   {40, true},    {100000, true},
  };
  const std::string& merged = sampleMerged();
  const std::string old = std::string(300000, 'x') + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + (c.oldTable ? ", old table" : ""));
    writeTables(sampleTables());
    const std::string out = path("merged.dat");
    unlink(out.c_str());
    if (c.oldTable) testsupport::writeFile(out, old);

    ChildOptions o = options({{"FORT2", out}});
    const rlim_t limit = c.limit;
    o.inChild = [limit] {
      std::signal(SIGXFSZ, SIG_IGN);
      setLimit(RLIMIT_FSIZE, limit);
    };
    const ChildResult r = testsupport::runProgram(o);
    expectDiagnostic(r, 38, {"recio: File too large", errorLine(38, 2, out)});

    const std::string written = testsupport::readFile(out);
    if (c.oldTable && c.limit < titleBytes) {
      EXPECT_TRUE(written == merged.substr(0, c.limit) + old.substr(c.limit)) << "the old table's bytes are lost";
      continue;
    }
    std::size_t complete = titleBytes;  // bytes of the records that fit whole
    while (complete + recordBytes <= c.limit) complete += recordBytes;
    if (c.limit < titleBytes) complete = 0;
    EXPECT_LE(written.size(), c.limit);
    EXPECT_GE(written.size(), complete);
    EXPECT_TRUE(merged.compare(0, written.size(), written) == 0) << "not a prefix of the merged table";
    if (HasFailure()) return;
  }
}

TEST_F(SystemFaults, ReadFailureOfTheSystem) {
  // Reading /proc/self/mem at offset 0 fails with EIO: nothing is mapped there.
  for (int unit : {11, 15}) {
    SCOPED_TRACE("unit " + std::to_string(unit));
    writeTables(sampleTables());
    const ChildResult r = testsupport::runProgram(options({{"FORT" + std::to_string(unit), "/proc/self/mem"}}));
    expectDiagnostic(r, 39, {"recio: Input/output error", errorLine(39, unit, "/proc/self/mem")});
    EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
  }
}

// A header line far longer than the memory the process may have: error 98,
// or the one-line fallback where even the diagnostic's block cannot be had.
TEST_F(SystemFaults, LineLongerThanTheMemoryLimit) {
  if (UNDER_ASAN)
    GTEST_SKIP() << "machine: a limit on the address space cannot be combined with AddressSanitizer's shadow memory";
  // The feeder writes on after the program has died.
  struct IgnorePipeSignal {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipeSignal() { std::signal(SIGPIPE, previous); }
  } ignorePipeSignal;
  const std::string sparse = path("sparse.dat");
  testsupport::writeFile(sparse, "");
  ASSERT_EQ(truncate(sparse.c_str(), off_t{200} << 20), 0);
  ageFile(sparse);
  const FileState before = fileState(sparse);
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& source : {sparse, fifo}) {
    SCOPED_TRACE(source);
    writeTables(sampleTables());
    ChildOptions o = options({{"FORT11", source}});
    o.inChild = [] { setLimit(RLIMIT_AS, rlim_t{64} << 20); };
    if (source == fifo) {
      o.whileRunning = [&](pid_t pid) {
        const std::string chunk(1 << 16, 'x');
        std::size_t left = 200 * 16;  // 200 MB
        testsupport::feedFifo(fifo, pid, [&] { return left-- > 0 ? std::string_view(chunk) : std::string_view(); });
      };
    }
    const ChildResult r = testsupport::runProgram(o);
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 98) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string fallback = "recio: no memory left for the message of error 98 (hex 00000062)\n";
    if (r.err != fallback) {
      const Lines err = splitLines(r.err);
      ASSERT_GE(err.size(), 2u) << r.err;
      EXPECT_EQ(err[0], "recio: severe (98): " + BUFFER_ERROR_TEXT + ", unit 11, file " + source);
      EXPECT_EQ(err[1], tracebackHeader());
    }
    EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
  }
  expectUnchanged(sparse, before);
}

}  // namespace
