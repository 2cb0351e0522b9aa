// SPDX-License-Identifier: MIT
// Writing the whole merged table through the write transfers, beside a
// floor that writes the very same bytes with one write per record and does
// no formatting at all. Both go to the same kind of file and rewind it before
// every pass, so the ratio of the two is what the edit walk, the field
// formatting and the record handling cost on top of the system calls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "merge/grid.h"
#include "merge/merged_table.h"
#include "recordio/transfer/unit_files.h"

namespace {

struct Scratch {
  std::string dir;
  std::string tablePath;
  std::vector<std::string> records;  // each with its line feed
};

// A store of plausible opacities, signs and magnitudes mixed, and the file
// the transfers write it to; the records of a first run are kept for the
// floor.
Scratch& scratch() {
  static Scratch* made = [] {
    auto* s = new Scratch;
    char pattern[] = "/tmp/write-table-bench-XXXXXX";
    s->dir = mkdtemp(pattern);
    s->tablePath = s->dir + "/merged.dat";
    setenv("FORT2", s->tablePath.c_str(), 1);
    for (int v = 1; v <= merge::NV; ++v) {
      for (int p = 1; p <= merge::NP; ++p) {
        for (int t = 1; t <= merge::NT; ++t) {
          merge::AKAP(t, p, v) = static_cast<float>((t * 37 + p * 11 + v * 5) % 900) / 100.0f - 4.5f;
        }
      }
    }
    merge::writeMergedTable();
    const int fd = open(s->tablePath.c_str(), O_RDONLY);
    std::string bytes(1 << 20, '\0');
    const ssize_t n = read(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
      s->records.push_back(bytes.substr(start, end - start + 1));
    }
    return s;
  }();
  return *made;
}

void BM_WriteMergedTable(benchmark::State& state) {
  Scratch& s = scratch();
  const int fd = recordio::findUnit(2)->descriptor;
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    merge::writeMergedTable();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.records.size()));
}
BENCHMARK(BM_WriteMergedTable)->Unit(benchmark::kMicrosecond);

void BM_FloorOneWritePerRecord(benchmark::State& state) {
  Scratch& s = scratch();
  const std::string path = s.dir + "/floor.dat";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (const std::string& record : s.records) {
      if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) state.SkipWithError("write");
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.records.size()));
}
BENCHMARK(BM_FloorOneWritePerRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
