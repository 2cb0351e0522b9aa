// The built program under faults and hostile input: writes the system
// rejects half way, reads it fails, memory it cannot have, signals while it
// waits on a FIFO, and input tables of every kind of garbage. Whatever
// happens, the run ends with the exact diagnostic and status, never by a
// crash, a hang or a sanitizer report, and no input file is ever changed.
//
// The hostile tables are checked against the model of the input phase in
// tests/support, written from the table and field rules alone: it cuts the
// files into records, walks the 54 transfers of each table over them,
// decides each field and so tells, for any input, whether the run ends with
// error 24 or 64 (and on which unit) or with a merged table, and what that
// table holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recordio/os_calls.h"
#include "recordio/run/signals.h"
#include "recordio/transfer/unit_files.h"
#include "support/child_process.h"
#include "support/file_state.h"
#include "support/format_fixed_reference.h"
#include "support/table_model.h"

#if defined(__SANITIZE_ADDRESS__)
#define RELIABILITY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RELIABILITY_UNDER_ASAN 1
#endif
#endif
#ifndef RELIABILITY_UNDER_ASAN
#define RELIABILITY_UNDER_ASAN 0
#endif

namespace {

using testsupport::ageFile;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::expectUnchanged;
using testsupport::FileState;
using testsupport::fileState;
using Lines = std::vector<std::string>;
using Tables = std::array<std::string, 5>;

constexpr bool UNDER_ASAN = RELIABILITY_UNDER_ASAN != 0;

// ---------------------------------------------------------------------------
// Sample data and small helpers

const char* const SAMPLE_NAMES[5] = {"v0kms.dat", "v1kms.dat", "v2kms.dat", "v4kms.dat", "v8kms.dat"};

std::string examplePath(const char* name) { return std::string(OPACITY_EXAMPLES_DIR) + "/" + name; }

const Tables& sampleTables() {
  static const Tables tables = [] {
    Tables t;
    for (int v = 0; v < 5; ++v) t[v] = testsupport::readFile(examplePath(SAMPLE_NAMES[v]));
    return t;
  }();
  return tables;
}

const std::string& sampleMerged() {
  static const std::string merged = testsupport::readFile(examplePath("merged.dat"));
  return merged;
}

using testsupport::splitLines;

std::string joinLines(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// 0-based line index of data line k (1..6) of row block p (1..42).
std::size_t dataLine(int p, int k) { return static_cast<std::size_t>(12 + 7 * (p - 1) + k); }

std::string tracebackHeader() {
  auto pad = [](std::string s, std::size_t w) { return s.append(w - s.size(), ' '); };
  return pad("Image", 19) + pad("PC", 18) + pad("Routine", 19) + pad("Line", 12) + pad("Source", 19);
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int countDiagnostics(const std::string& err) {
  int n = 0;
  for (const std::string& line : splitLines(err))
    n += line.rfind("recio:", 0) == 0 && line.find("(") != std::string::npos;
  return n;
}

// The lines before the traceback, then the traceback header, and no second
// diagnostic after it.
void expectDiagnostic(const ChildResult& r, int status, const Lines& lines) {
  EXPECT_EQ(r.termSignal, 0) << r.err;
  EXPECT_EQ(r.exitStatus, status) << r.err;
  EXPECT_EQ(r.out, "");
  const Lines err = splitLines(r.err);
  ASSERT_GT(err.size(), lines.size()) << r.err;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(err[i], lines[i]) << "line " << i + 1;
  EXPECT_EQ(err[lines.size()], tracebackHeader());
  EXPECT_EQ(countDiagnostics(r.err), 1) << r.err;
}

std::string errorLine(int number, int unit, const std::string& path) {
  const char* text = number == 24   ? "end-of-file during read"
                     : number == 64 ? "input conversion error"
                     : number == 38 ? "error during write"
                     : number == 39 ? "error during read"
                                    : "?";
  return "recio: severe (" + std::to_string(number) + "): " + text + ", unit " + std::to_string(unit) + ", file " +
         path;
}

const std::string BUFFER_ERROR_TEXT = "cannot allocate memory for the file buffer - out of memory";

void setLimit(int resource, rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  if (setrlimit(resource, &limit) != 0) _exit(251);
}

// ---------------------------------------------------------------------------
// The model of the input phase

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
// depend on the input, with the five opacity fields laid out anew; given
// the store the sample stands for, only where a value differs. Records are
// 81 bytes with their line feed, after a title and a header of 40 and 81.
std::string modelMerged(const std::vector<float>& store, const std::vector<float>* sample = nullptr) {
  std::string merged = sampleMerged();
  for (int t = 1; t <= 57; ++t) {
    for (int p = 1; p <= 42; ++p) {
      const auto at = [&](int v) { return static_cast<std::size_t>((t - 1) + 57 * (p - 1) + 2394 * v); };
      bool same = sample != nullptr;
      for (int v = 0; v < 5 && same; ++v)
        same = std::bit_cast<std::uint32_t>(store[at(v)]) == std::bit_cast<std::uint32_t>((*sample)[at(v)]);
      if (same) continue;
      const std::size_t record = 121 + 81 * static_cast<std::size_t>((t - 1) * 42 + (p - 1));
      for (int v = 0; v < 5; ++v) {
        merged.replace(record + 10 + 7 * static_cast<std::size_t>(v), 7,
                       testsupport::referenceField(store[at(v)], 7, 3, 0));
      }
    }
  }
  return merged;
}

// ---------------------------------------------------------------------------
// Running the program

class Reliability : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir();
    realDir_ = realPath(dir_);
  }
  void TearDown() override { testsupport::removeTree(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string inputPath(int v) const { return path("fort." + std::to_string(11 + v)); }

  // Writes the five tables as fort.11 .. fort.15 of the working directory.
  void writeTables(const Tables& tables) {
    for (int v = 0; v < 5; ++v) {
      testsupport::writeFile(inputPath(v), tables[v]);
      ageFile(inputPath(v));
    }
  }

  // The program in the scratch directory; env entries name units' files.
  ChildOptions options(const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    return testsupport::programOptions(dir_, env);
  }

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

  std::string dir_;
  std::string realDir_;
};

// A source of bytes that is the same on every platform.
struct Bytes {
  std::mt19937 engine;
  explicit Bytes(unsigned seed) : engine(seed) {}
  unsigned next(unsigned bound) { return static_cast<unsigned>(engine() % bound); }
  char byte() { return static_cast<char>(engine() & 0xFF); }
};

// ---------------------------------------------------------------------------
// Hostile input

TEST_F(Reliability, ModelReproducesTheSampleMerge) {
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

TEST_F(Reliability, RandomBytesAsATable) {
  const std::size_t sizes[] = {0, 1, 200, 5000, 65536, 65537, 140000};
  unsigned seed = 1;
  for (std::size_t size : sizes) {
    for (int v : {0, 4}) {
      Bytes bytes(seed++);
      Tables tables = sampleTables();
      tables[v].clear();
      for (std::size_t i = 0; i < size; ++i) tables[v] += bytes.byte();
      SCOPED_TRACE("size " + std::to_string(size) + ", unit " + std::to_string(11 + v));
      expectModelled(tables);
      if (HasFailure()) return;
    }
  }
}

// A few bytes of a sample table replaced, inserted or deleted, drawn from
// the bytes that matter to the record and field rules.
TEST_F(Reliability, MutatedSampleTables) {
  static constexpr char HOSTILE_BYTES[] = "\0\x1A\r\n\x80\xFF\t,.EeDq+- 059In";
  static constexpr std::string_view HOSTILE{HOSTILE_BYTES, sizeof HOSTILE_BYTES - 1};
  for (unsigned seed = 1; seed <= 160; ++seed) {
    Bytes bytes(seed);
    Tables tables = sampleTables();
    const int v = static_cast<int>(bytes.next(5));
    std::string& table = tables[v];
    const unsigned mutations = 1 + bytes.next(4);
    for (unsigned m = 0; m < mutations; ++m) {
      // Mostly in the data lines, where every byte counts.
      const std::size_t at = 800 + bytes.next(static_cast<unsigned>(table.size() - 800));
      const char c = HOSTILE[bytes.next(static_cast<unsigned>(HOSTILE.size()))];
      const unsigned kind = bytes.next(8);
      if (kind < 3) {
        table[at] = c;
      } else if (kind < 6) {
        table.insert(table.begin() + static_cast<std::ptrdiff_t>(at), c);
      } else if (kind < 7) {
        table.erase(at, 1);
      } else {
        table.resize(at);  // a table cut short
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectModelled(tables);
    if (HasFailure()) return;
  }
}

// A hostile byte in every column of a data line, and a carriage return put
// before each column: in a skipped column it is never looked at; before a
// number a carriage return is white space and a NUL an early end of the
// field; inside or after a number it breaks the field, but for a NUL; a
// carriage return last on the line belongs to the line end, which shows on
// a line that ends inside a field. 0x1A and high bytes act alike in every
// field, so the first three fields show them.
TEST_F(Reliability, HostileByteInEveryColumnOfADataLine) {
  const struct {
    int v, p, k;
    std::string_view bytes;
    std::size_t first, last;  // the columns to try, from 0
    std::size_t length;       // of the line, cut short where below its own
  } lines[] = {
      {1, 5, 1, std::string_view("\r\0", 2), 0, 80, 80},
      {1, 5, 1, "\x1A\xFF", 0, 24, 80},
      {2, 17, 3, "\r", 0, 80, 33},   // ends inside its fifth field
      {4, 42, 6, "\r", 36, 80, 80},  // from the last field read to the end of the table
  };
  for (const auto& where : lines) {
    Lines sample = splitLines(sampleTables()[where.v]);
    std::string& original = sample[dataLine(where.p, where.k)];
    original.resize(std::min(original.size(), where.length));
    const std::string line = original;
    for (char c : where.bytes) {
      for (std::size_t column = where.first; column <= std::min(line.size(), where.last); ++column) {
        for (bool insert : {false, true}) {
          if (!insert && column == line.size()) continue;
          if (insert && c != '\r') continue;
          Lines table = sample;
          std::string& target = table[dataLine(where.p, where.k)];
          if (insert) {
            target.insert(column, 1, c);
          } else {
            target[column] = c;
          }
          Tables tables = sampleTables();
          tables[where.v] = joinLines(table);
          SCOPED_TRACE("unit " + std::to_string(11 + where.v) + ", byte " +
                       std::to_string(static_cast<unsigned char>(c)) + (insert ? " inserted before" : " in") +
                       " column " + std::to_string(column + 1));
          expectModelled(tables);
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST_F(Reliability, EndOfFileMarksEmptyAndShortTables) {
  const Lines sample = splitLines(sampleTables()[2]);
  const auto with = [&](std::size_t line, const std::string& text, bool insert) {
    Lines table = sample;
    if (insert) {
      table.insert(table.begin() + static_cast<std::ptrdiff_t>(line), text);
    } else {
      table[line] = text;
    }
    return joinLines(table);
  };
  std::string lastLineWithoutLineFeed = sampleTables()[2];
  lastLineWithoutLineFeed.pop_back();
  const struct {
    const char* what;
    std::string table;
  } cases[] = {
      {"empty file", ""},
      {"306 empty lines", std::string(306, '\n')},
      {"305 empty lines", std::string(305, '\n')},
      {"only 0x1A", "\x1A"},
      {"0x1A as the first header line", with(0, "\x1A", false)},
      {"0x1A and CR as the last header line", with(11, "\x1A\r", false)},
      {"0x1A as the first block head", with(12, "\x1A", false)},
      {"0x1A as a data line", with(dataLine(20, 3), "\x1A", false)},
      {"0x1A as the last line", with(305, "\x1A", false)},
      {"0x1A after the last line", with(306, "\x1A", true)},
      {"two 0x1A bytes as a header line", with(4, "\x1A\x1A", false)},
      {"0x1A then a blank as a block head", with(19, "\x1A ", false)},
      {"CR CR as a header line", with(3, "\r\r", false)},
      {"a header line of NULs", with(0, std::string(5000, '\0'), false)},
      {"last line without line feed", lastLineWithoutLineFeed},
      {"a data line of high bytes", with(dataLine(3, 2), std::string(70, '\xE9'), false)},
      {"a data line of blanks only", with(dataLine(3, 2), std::string(70, ' '), false)},
      {"a data line of commas", with(dataLine(3, 2), std::string(70, ','), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables tables = sampleTables();
    tables[2] = c.table;
    expectModelled(tables);
    if (HasFailure()) return;
  }
}

TEST_F(Reliability, UrandomAsATable) {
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
TEST_F(Reliability, GigabyteTableIsReadOnlyToLine306) {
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

// ---------------------------------------------------------------------------
// Output faults

// A file-size limit stops the merged table at limit bytes: the run ends with
// error 38, and the file holds the table's first bytes, every record before
// the failing one whole, and nothing else, also where a longer old table was
// there before. Only when the first record itself fails is there no cut: an
// old table then keeps every byte the run did not write over.
TEST_F(Reliability, FileSizeLimitInTheMiddleOfTheTable) {
  // The title record is 40 bytes with its line feed, every other 81.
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
    if (c.oldTable && c.limit < 40) {
      EXPECT_TRUE(written == merged.substr(0, c.limit) + old.substr(c.limit)) << "the old table's bytes are lost";
      continue;
    }
    std::size_t complete = 40;  // bytes of the records that fit whole
    while (complete + 81 <= c.limit) complete += 81;
    if (c.limit < 40) complete = 0;
    EXPECT_LE(written.size(), c.limit);
    EXPECT_GE(written.size(), complete);
    EXPECT_TRUE(merged.compare(0, written.size(), written) == 0) << "not a prefix of the merged table";
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// Read faults and memory

TEST_F(Reliability, ReadFailureOfTheSystem) {
  // Reading /proc/self/mem at offset 0 fails with EIO: nothing is mapped there.
  for (int unit : {11, 15}) {
    SCOPED_TRACE("unit " + std::to_string(unit));
    writeTables(sampleTables());
    const ChildResult r = testsupport::runProgram(options({{"FORT" + std::to_string(unit), "/proc/self/mem"}}));
    expectDiagnostic(r, 39, {"recio: Input/output error", errorLine(39, unit, "/proc/self/mem")});
    EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
  }
}

// Writes what produce hands out into a FIFO for as long as the program
// reads it, then closes it; kills the program at a deadline.
void feedFifo(const std::string& fifo, pid_t pid, const std::function<std::string_view()>& produce) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::string_view piece = produce(); fd >= 0 && !piece.empty() && std::chrono::steady_clock::now() < deadline;) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) break;
    const ssize_t n = write(fd, piece.data(), piece.size());
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (n > 0) piece.remove_prefix(static_cast<std::size_t>(n));
    if (piece.empty()) piece = produce();
  }
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  if (fd >= 0) close(fd);
}

// Hands out content once.
std::function<std::string_view()> once(const std::string& content) {
  return [&content, done = false]() mutable {
    if (done) return std::string_view();
    done = true;
    return std::string_view(content);
  };
}

// A header line far longer than the memory the process may have: error 98,
// or the one-line fallback where even the diagnostic's block cannot be had.
TEST_F(Reliability, LineLongerThanTheMemoryLimit) {
  if (UNDER_ASAN)
    GTEST_SKIP() << "a limit on the address space cannot be combined with AddressSanitizer's shadow memory";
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
        feedFifo(fifo, pid, [&] { return left-- > 0 ? std::string_view(chunk) : std::string_view(); });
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

// ---------------------------------------------------------------------------
// FIFOs

// A table that comes through a FIFO ends where its writer closes it: one
// line short it is error 24, and its last line needs no line feed, as in a
// file.
TEST_F(Reliability, TableThroughAFifoEndsWithItsWriter) {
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
TEST_F(Reliability, MergedTableIntoAFifoWhoseReaderLeaves) {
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

// ---------------------------------------------------------------------------
// Valgrind

// On the dynamically linked twin of the program: in a static executable
// memcheck cannot follow the heap and reports the C library's own start-up.
TEST_F(Reliability, CleanUnderValgrind) {
  if (UNDER_ASAN) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
  const std::string valgrind = testsupport::findOnPath("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";

  // A complete run, and one that ends in the middle of a table with a diagnostic.
  Lines broken = splitLines(sampleTables()[1]);
  broken[dataLine(9, 4)].replace(6, 5, " 1..2");
  const struct {
    std::string table12;
    int status;
  } cases[] = {{sampleTables()[1], 0}, {joinLines(broken), 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    Tables tables = sampleTables();
    tables[1] = c.table12;
    writeTables(tables);
    unlink(path("fort.2").c_str());
    ChildOptions o = options();
    o.argv = {valgrind, "-q", "--error-exitcode=1", "--leak-check=full", OPACITY_MERGE_DYNAMIC_PATH};
    o.timeoutSeconds = 240;
    const ChildResult r = testsupport::runProgram(o);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(testsupport::readFile(path("fort.2")) == sampleMerged());
    } else {
      EXPECT_EQ(splitLines(r.err).at(0), errorLine(64, 12, realDir_ + "/fort.12")) << r.err;
      EXPECT_EQ(r.err.find("=="), std::string::npos) << r.err;
    }
  }
}

// ---------------------------------------------------------------------------
// Signals

char processState(pid_t pid) {
  const std::string stat = [&] {
    try {
      return testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return std::string();
    }
  }();
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

bool hasOpen(pid_t pid, const std::string& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[PATH_MAX];
    const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == file) return true;
  }
  return false;
}

bool waitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A test runner started in the background hands interrupt and quit down as
// ignored, and the program leaves ignored signals so; its children start as
// from a terminal.
void startWithDefaultSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGQUIT, SIG_DFL);
}

// The program blocked on a FIFO that nobody writes, as unit 12 after unit 11
// was read, gets several signals at once: it is stopped, they are sent, and
// it is continued, so that the lowest-numbered (SIGSEGV before all) is
// delivered first and the others arrive during its handling, which ignores
// them: one diagnostic, the first signal's status.
TEST_F(Reliability, SecondSignalDuringHandlingIsIgnored) {
  const struct {
    std::vector<int> send;
    const char* line;
    int status;  // -1: ended by SIGABRT
  } cases[] = {
      {{SIGTERM, SIGINT}, "recio: error (69): process interrupted (SIGINT)", 1},
      {{SIGTERM, SIGQUIT}, "recio: error (79): process quit (SIGQUIT)", -1},
      {{SIGINT, SIGSEGV, SIGTERM}, "recio: severe (174): SIGSEGV, segmentation fault occurred", 174},
  };
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeTables(sampleTables());
    const FileState before = fileState(inputPath(0));
    ChildOptions o = options({{"FORT12", fifo}});
    o.inChild = startWithDefaultSignals;
    bool blocked = false;
    o.whileRunning = [&](pid_t pid) {
      // Unit 11 read, and asleep: waiting for the FIFO to open or to bring data.
      blocked = waitFor([&] { return hasOpen(pid, realPath(inputPath(0))) && processState(pid) == 'S'; });
      if (!blocked) {
        kill(pid, SIGKILL);
        return;
      }
      kill(pid, SIGSTOP);
      waitFor([&] { return processState(pid) == 'T'; });
      for (int s : c.send) kill(pid, s);
      kill(pid, SIGCONT);
    };
    const ChildResult r = testsupport::runProgram(o);
    ASSERT_TRUE(blocked) << "the program never waited on the FIFO\n" << r.err;
    EXPECT_EQ(r.out, "");
    if (c.status < 0) {
      EXPECT_EQ(r.termSignal, SIGABRT);
    } else {
      EXPECT_EQ(r.termSignal, 0);
      EXPECT_EQ(r.exitStatus, c.status);
    }
    const Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], c.line);
    EXPECT_EQ(err[1], tracebackHeader());
    EXPECT_EQ(countDiagnostics(r.err), 1) << r.err;
    EXPECT_FALSE(testsupport::fileExists(path("fort.2")));
    expectUnchanged(inputPath(0), before);
  }
}

// Inside the process: every connected unit is closed, in ascending unit
// number, after the signal's diagnostic; and a second signal sent from
// within that closing is ignored.
int closingSecondSignal = 0;

int closeAndTell(int fd) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "close %d\n", fd);
  if (::write(STDERR_FILENO, line, static_cast<std::size_t>(n)) != n) _exit(252);
  if (closingSecondSignal != 0) ::kill(::getpid(), closingSecondSignal);
  return ::close(fd);
}

TEST_F(Reliability, SignalClosesEveryUnitAndIgnoresASecond) {
  writeTables(sampleTables());
  const struct {
    int first, second;
    const char* line;
    int status;  // -1: ended by SIGABRT
  } cases[] = {
      {SIGINT, SIGTERM, "recio: error (69): process interrupted (SIGINT)", 1},
      {SIGTERM, SIGINT, "recio: error (78): process killed (SIGTERM)", 1},
      {SIGQUIT, SIGTERM, "recio: error (79): process quit (SIGQUIT)", -1},
      {SIGSEGV, SIGINT, "recio: severe (174): SIGSEGV, segmentation fault occurred", 174},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ChildOptions o = options({{"FORT2", path("out.dat")}, {"FORT11", inputPath(0)}, {"FORT13", inputPath(1)}});
    o.whileRunning = [&](pid_t pid) {
      close(ready[1]);
      char byte = 0;
      if (read(ready[0], &byte, 1) == 1) kill(pid, c.first);
      close(ready[0]);
    };
    const int second = c.second;
    const ChildResult r = testsupport::runInChild(
        [&] {
          close(ready[0]);
          char line[64];
          int n = 0;
          for (int unit : {13, 2, 11}) {
            const int fd = recordio::connectUnit(unit, unit == 2).descriptor;
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %d", fd);
          }
          std::fprintf(stderr, "units 13 2 11 on%s\n", line);
          std::fflush(stderr);
          closingSecondSignal = second;
          recordio::osCalls.close = closeAndTell;
          startWithDefaultSignals();
          recordio::installSignalHandlers();
          if (write(ready[1], "r", 1) != 1) _exit(253);
          for (;;) pause();
        },
        o);
    if (c.status < 0) {
      EXPECT_EQ(r.termSignal, SIGABRT);
    } else {
      EXPECT_EQ(r.termSignal, 0);
      EXPECT_EQ(r.exitStatus, c.status);
    }
    const Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 6u) << r.err;
    int fd13 = 0, fd2 = 0, fd11 = 0;
    ASSERT_EQ(std::sscanf(err[0].c_str(), "units 13 2 11 on %d %d %d", &fd13, &fd2, &fd11), 3) << err[0];
    EXPECT_EQ(err[1], c.line);
    EXPECT_EQ(err[2], tracebackHeader());
    const Lines closes(err.end() - 3, err.end());
    EXPECT_EQ(closes,
              (Lines{"close " + std::to_string(fd2), "close " + std::to_string(fd11), "close " + std::to_string(fd13)}))
        << r.err;
    EXPECT_EQ(countDiagnostics(r.err), 1) << r.err;
  }
}

}  // namespace
