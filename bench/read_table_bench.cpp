// SPDX-License-Identifier: MIT
// Reading one whole velocity table (306 lines, 54 read transfers) through
// the table reader, beside the floor of any reader: the file's bytes taken
// with one read. The table is written to a scratch file shaped like a real
// one (label columns, 5-column fields in thousandths, a blank after each).
// The unit stays connected after a table has been read, so each iteration
// puts unit 11 back at the start of its file before reading it again.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "merge/grid.h"
#include "merge/input_table.h"
#include "recordio/transfer/unit_files.h"

namespace {

std::string tableText() {
  std::string text;
  for (int i = 1; i <= merge::HEADER_LINES; ++i)
    text += "HEADER LINE " + std::to_string(i) + " OF A SAMPLE OPACITY TABLE\n";
  char field[16];
  for (int p = 1; p <= merge::NP; ++p) {
    text += " LOG P = " + std::to_string(p) + "   VELOCITY 0 KM/S\n";
    for (int first = 1; first <= merge::NT; first += merge::FIELDS_PER_DATA_LINE) {
      std::snprintf(field, sizeof field, "%5.2f ", 3.30 + 0.02 * (first - 1));
      text += field;
      for (int t = first; t < first + merge::FIELDS_PER_DATA_LINE && t <= merge::NT; ++t) {
        std::snprintf(field, sizeof field, "%5d ", (t * 613 + p * 4099) % 9000 - 4500);
        text += field;
      }
      text += "\n";
    }
  }
  return text;
}

char scratchName[] = "/tmp/read_table_bench_XXXXXX";

// Writes the table once per process, points FORT11 at it and removes it at
// exit.
const char* tablePath() {
  static const bool written = [] {
    const int fd = mkstemp(scratchName);
    const std::string text = tableText();
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    std::atexit([] { unlink(scratchName); });
    setenv("FORT11", scratchName, 1);
    return true;
  }();
  (void)written;
  return scratchName;
}

void BM_ReadInputTable(benchmark::State& state) {
  tablePath();
  for (auto _ : state) {
    if (recordio::UnitFile* unit = recordio::findUnit(11); unit != nullptr && unit->connected) {
      if (lseek(unit->descriptor, 0, SEEK_SET) != 0) std::abort();
      unit->record.start = 0;
      unit->record.count = 0;
      unit->atEndOfFile = false;
    }
    merge::readInputTable(1);
    benchmark::DoNotOptimize(merge::AKAP(merge::NT, merge::NP, 1));
  }
}
BENCHMARK(BM_ReadInputTable);

void BM_ReadFileBytesBaseline(benchmark::State& state) {
  const int fd = open(tablePath(), O_RDONLY);
  std::vector<char> bytes(1 << 16);
  for (auto _ : state) {
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(bytes.data());
  }
  close(fd);
}
BENCHMARK(BM_ReadFileBytesBaseline);

}  // namespace
