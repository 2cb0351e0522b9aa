// SPDX-License-Identifier: MIT
// The built program on hostile input tables, checked against the model of
// the input phase in tests/support, written from the table and field rules
// alone: it cuts the files into records, walks the 54 transfers of each
// table over them, decides each field and so tells, for any input, whether
// the run ends with error 24 or 64 (and on which unit) or with a merged
// table, and what that table holds. Whatever the input, the run ends with
// the exact diagnostic and status, and no input file is ever changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/merged_record.h"
#include "support/child_process.h"
#include "support/diagnostics.h"
#include "support/file_state.h"
#include "support/format_fixed_reference.h"
#include "support/hostile_tables.h"
#include "support/sample_tables.h"
#include "support/scratch_run.h"
#include "support/table_model.h"

namespace {

using testsupport::ageFile;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::errorLine;
using testsupport::expectDiagnostic;
using testsupport::expectUnchanged;
using testsupport::FileState;
using testsupport::fileState;
using testsupport::HostileTable;
using testsupport::Lines;
using testsupport::sampleMerged;
using testsupport::sampleTables;
using testsupport::setLimit;
using testsupport::splitLines;
using testsupport::Tables;
using testsupport::UNDER_ASAN;

struct Outcome {
  int status = 0;  // 0, 24 or 64
  int unit = 0;
  std::vector<float> store = std::vector<float>(57 * 42 * 5, 0.0f);
};

// Reads table v into its part of the store; returns 0, 24 or 64.
int modelTable(std::string_view content, int v, std::vector<float>& store) {
  return testsupport::modelTable(content, store.data() + 2394 * v);
}

// The store of the five sample tables, read by the model once.
const std::vector<float>& sampleStore() {
  static const std::vector<float> store = [] {
    std::vector<float> s(57 * 42 * 5, 0.0f);
    for (int v = 0; v < 5; ++v) {
      if (modelTable(sampleTables()[v], v, s) != 0) std::abort();
    }
    return s;
  }();
  return store;
}

// A sample table that a case left as it was is not modelled again.
Outcome modelRun(const Tables& tables) {
  Outcome outcome;
  for (int v = 0; v < 5; ++v) {
    if (tables[v] == sampleTables()[v]) {
      std::copy_n(sampleStore().begin() + 2394 * v, 2394, outcome.store.begin() + 2394 * v);
      continue;
    }
    if (const int status = modelTable(tables[v], v, outcome.store)) {
      outcome.status = status;
      outcome.unit = 11 + v;
      return outcome;
    }
  }
  return outcome;
}

// The merged table of a store: the sample's, whose other columns do not
// depend on the input, with the coefficient fields laid out anew; given
// the store the sample stands for, only where a value differs. Each line
// of the table is followed by its line feed.
std::string modelMerged(const std::vector<float>& store, const std::vector<float>* sample = nullptr) {
  const std::size_t titleBytes = merge::MERGED_TITLE.size() + 1;
  const std::size_t recordBytes = static_cast<std::size_t>(merge::MERGED_RECORD_WIDTH) + 1;
  const merge::MergedColumn& coefficient = merge::MERGED_RECORD[merge::firstOpacityColumn()];
  const std::size_t firstCoefficient = static_cast<std::size_t>(merge::firstColumn(merge::firstOpacityColumn()) - 1);
  const std::size_t width = static_cast<std::size_t>(coefficient.width);
  std::string merged = sampleMerged();
  for (int t = 1; t <= 57; ++t) {
    for (int p = 1; p <= 42; ++p) {
      const auto at = [&](int v) { return static_cast<std::size_t>((t - 1) + 57 * (p - 1) + 2394 * v); };
      bool same = sample != nullptr;
      for (int v = 0; v < 5 && same; ++v)
        same = std::bit_cast<std::uint32_t>(store[at(v)]) == std::bit_cast<std::uint32_t>((*sample)[at(v)]);
      if (same) continue;
      const std::size_t record = titleBytes + recordBytes * (1 + static_cast<std::size_t>((t - 1) * 42 + (p - 1)));
      for (int v = 0; v < 5; ++v) {
        merged.replace(record + firstCoefficient + width * static_cast<std::size_t>(v), width,
                       testsupport::referenceField(store[at(v)], coefficient.width, coefficient.decimals, 0));
      }
    }
  }
  return merged;
}

class HostileInput : public testsupport::ScratchRun {
 protected:
  // Runs the program on the five tables and checks it against the model:
  // the status and diagnostic, the merged table (or its absence), and that
  // no table was changed.
  void expectModelled(const Tables& tables) {
    writeTables(tables);
    std::array<FileState, 5> before;
    for (int v = 0; v < 5; ++v) before[v] = fileState(inputPath(v));
    unlink(path("fort.2").c_str());

    const ChildResult r = testsupport::runProgram(options());
    const Outcome want = modelRun(tables);
    if (want.status == 0) {
      EXPECT_EQ(r.termSignal, 0);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      ASSERT_TRUE(testsupport::fileExists(path("fort.2")));
      const std::string merged = testsupport::readFile(path("fort.2"));
      const std::string expected = modelMerged(want.store, &sampleStore());
      if (merged != expected) {
        const Lines a = splitLines(merged), b = splitLines(expected);
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
          if (a[i] != b[i]) {
            ADD_FAILURE() << "merged line " << i + 1 << "\n  expected: " << b[i] << "\n  actual:   " << a[i];
            break;
          }
        }
        ADD_FAILURE() << "merged table differs (" << a.size() << " lines, " << b.size() << " expected)";
      }
    } else {
      expectDiagnostic(r, want.status,
                       {errorLine(want.status, want.unit, realDir_ + "/fort." + std::to_string(want.unit))});
      EXPECT_FALSE(testsupport::fileExists(path("fort.2"))) << "a merged table was created";
    }
    for (int v = 0; v < 5; ++v) {
      EXPECT_EQ(testsupport::readFile(inputPath(v)), tables[v]) << inputPath(v);
      expectUnchanged(inputPath(v), before[v]);
    }
  }

  // Each case in turn, up to the first that fails.
  void expectEachModelled(const std::vector<HostileTable>& cases) {
    for (const HostileTable& c : cases) {
      SCOPED_TRACE(c.what);
      expectModelled(c.tables());
      if (HasFailure()) return;
    }
  }
};

TEST_F(HostileInput, ModelReproducesTheSampleMerge) {
  std::vector<float> store(57 * 42 * 5, 0.0f);
  for (int v = 0; v < 5; ++v) ASSERT_EQ(modelTable(sampleTables()[v], v, store), 0);
  EXPECT_TRUE(modelMerged(store) == sampleMerged());
  // A few fields by the rules, so that the model is not only self-consistent.
  const struct {
    std::string_view field;
    std::optional<float> value;
  } fields[] = {
      {"-3456", -3.456f}, {"  250", 0.25f},   {"  1.5", 0.0015f},  {"1.5E0", 1.5f},
      {"12-1 ", 1.2f},    {"12E  ", 12.0f},   {"  12E", 0.012f},   {"   -0", -0.0f},
      {"-    ", 0.0f},    {"1 2 3", 0.123f},  {"\t 1.5", 0.0015f}, {"1.5\t ", {}},
      {"1.2.3", {}},      {" 1E40", {}},      {"Infin", {}},       {std::string_view("1\0x!?", 5), 0.001f},
      {"\x80    ", {}},   {"  \r 7", 0.007f}, {"  7\r ", {}},      {"12", 0.012f},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(std::string(f.field));
    const testsupport::ModelValue got = testsupport::modelField(f.field, 0, 3);
    ASSERT_EQ(got.status == recordio::DecodeStatus::Ok, f.value.has_value());
    if (f.value) {
      EXPECT_EQ(got.bits, std::bit_cast<std::uint32_t>(*f.value));
    }
  }
}

TEST_F(HostileInput, RandomBytesAsATable) { expectEachModelled(testsupport::randomByteTables()); }

TEST_F(HostileInput, MutatedSampleTables) { expectEachModelled(testsupport::mutatedSampleTables()); }

TEST_F(HostileInput, HostileByteInEveryColumnOfADataLine) {
  expectEachModelled(testsupport::hostileBytesInDataLines());
}

TEST_F(HostileInput, EndOfFileMarksEmptyAndShortTables) { expectEachModelled(testsupport::endOfFileAndOddLines()); }

TEST_F(HostileInput, UrandomAsATable) {
  writeTables(sampleTables());
  const ChildResult r = testsupport::runProgram(options({{"FORT13", "/dev/urandom"}}));
  // Practically always a field that is no number; a line holding only 0x1A
  // before it would end the file instead.
  const int status = r.exitStatus == 24 ? 24 : 64;
  expectDiagnostic(r, status, {errorLine(status, 13, "/dev/urandom")});
  EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
}

// Only the first 306 lines of a table are read: a table of 1 GB, whose
// rest is one line of NULs without a line feed, merges like the sample, and
// under a memory limit far below the file's size, which reading that line
// would exceed.
TEST_F(HostileInput, GigabyteTableIsReadOnlyToLine306) {
  const std::string big = path("big.dat");
  testsupport::writeFile(big, sampleTables()[3]);
  ASSERT_EQ(truncate(big.c_str(), off_t{1} << 30), 0);
  ageFile(big);
  const FileState before = fileState(big);
  writeTables(sampleTables());

  ChildOptions o = options({{"FORT14", big}});
  if (!UNDER_ASAN) o.inChild = [] { setLimit(RLIMIT_AS, rlim_t{256} << 20); };
  const ChildResult r = testsupport::runProgram(o);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(testsupport::readFile(path("fort.2")) == sampleMerged());
  expectUnchanged(big, before);
}

}  // namespace
