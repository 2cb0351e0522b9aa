// SPDX-License-Identifier: MIT
// Every single-precision bit pattern, formatted in each field shape of the
// merged table, compared with the independent model of the tests. Opt-in and
// slow (the model goes through printf and strings): never part of CI.
//
// Usage: format_fixed_exhaustive [threads [first-bits last-bits [w.d ...]]]
// The bit range (hexadecimal, inclusive) is for trying the tool on a slice,
// or for sweeping a route's whole domain; shapes given after it (up to 16)
// replace the merged table's.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recordio/conversion/format_fixed.h"
#include "support/format_fixed_reference.h"

namespace {

struct Shape {
  int w;
  int d;
};

constexpr Shape TABLE_SHAPES[] = {{5, 2}, {7, 3}, {9, 5}, {8, 3}};
constexpr int MAX_SHAPES = 16;
// Size of the buffer in checkRange; main rejects wider shapes, so formatted fields stay within it.
constexpr int MAX_WIDTH = 64;
// The workers read this without a lock, which holds only while nothing writes to it after the
// first thread starts.
Shape shapes[MAX_SHAPES];  // set once by main, before the workers start
int shapeCount = 0;
constexpr std::uint64_t CHUNK = 1u << 20;
constexpr int REPORTED_MISMATCHES = 20;

// Shared by all workers. The atomics are used without the lock; reported is a plain int and may
// only be touched while holding reportLock.
struct Totals {
  std::atomic<std::uint64_t> nextChunk{0};
  std::atomic<std::uint64_t> chunksDone{0};
  std::atomic<std::uint64_t> mismatches[MAX_SHAPES] = {};
  std::mutex reportLock;
  int reported = 0;
};

void checkRange(std::uint64_t first, std::uint64_t last, Totals& totals) {
  char field[MAX_WIDTH];
  // The counter is 64 bits wide because the range is inclusive: a 32-bit one would wrap from
  // FFFFFFFF to 0 and never end the loop.
  for (std::uint64_t b = first; b <= last; ++b) {
    const auto bits = static_cast<std::uint32_t>(b);
    const float value = std::bit_cast<float>(bits);
    for (int s = 0; s < shapeCount; ++s) {
      const Shape shape = shapes[s];
      recordio::formatFixed(value, shape.w, static_cast<std::uint8_t>(shape.d), 0, field);
      const std::string want = testsupport::referenceField(value, shape.w, shape.d, 0);
      // The buffer is compared by explicit length, with no terminator expected. A model string
      // longer or shorter than the width counts as a mismatch too.
      if (want.compare(0, std::string::npos, field, static_cast<std::size_t>(shape.w)) == 0) continue;
      // Relaxed order is enough, as main reads the counts only after joining the threads.
      totals.mismatches[s].fetch_add(1, std::memory_order_relaxed);
      const std::lock_guard<std::mutex> hold(totals.reportLock);
      if (totals.reported++ < REPORTED_MISMATCHES) {
        std::fprintf(stderr, "mismatch: bits %08x in %d.%d: got \"%.*s\", want \"%s\"\n", bits, shape.w, shape.d,
                     shape.w, field, want.c_str());
      }
    }
  }
}

void worker(std::uint64_t first, std::uint64_t last, std::uint64_t chunks, Totals& totals) {
  for (;;) {
    // Each fetch hands out a different chunk, so fast threads simply take more of them and no
    // range is checked twice.
    const std::uint64_t c = totals.nextChunk.fetch_add(1);
    if (c >= chunks) return;
    const std::uint64_t from = first + c * CHUNK;
    // The last chunk is cut at the end of the range. For 0 to 180000 (hexadecimal) there are two
    // chunks, and the second covers 100000 to 180000.
    const std::uint64_t to = from + CHUNK - 1 < last ? from + CHUNK - 1 : last;
    checkRange(from, to, totals);
    const std::uint64_t done = totals.chunksDone.fetch_add(1) + 1;
    if (done % 256 == 0 || done == chunks) {
      std::fprintf(stderr, "%llu of %llu chunks\n", static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(chunks));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned hardware = std::thread::hardware_concurrency();
  // The default is capped at eight threads, an explicit count is not. hardware_concurrency may
  // return 0 when it cannot tell.
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10))
                              : (hardware == 0 ? 1 : (hardware < 8 ? hardware : 8));
  if (threads == 0) threads = 1;
  // Both bounds are needed; with only the first given, the full range is swept.
  const std::uint64_t first = argc > 3 ? std::strtoull(argv[2], nullptr, 16) : 0;
  const std::uint64_t last = argc > 3 ? std::strtoull(argv[3], nullptr, 16) : 0xFFFFFFFFu;
  if (first > last || last > 0xFFFFFFFFu) {
    std::fprintf(stderr, "bad bit range\n");
    return 2;
  }
  for (int i = 4; i < argc; ++i) {
    int w = 0;
    int d = 0;
    // The count is tested first, so a seventeenth shape is refused before it could be stored.
    // Decimals end at 255 because checkRange passes them as an 8-bit number.
    if (shapeCount == MAX_SHAPES || std::sscanf(argv[i], "%d.%d", &w, &d) != 2 || w < 1 || w > MAX_WIDTH || d < 0 ||
        d > 255) {
      std::fprintf(stderr, "bad shape %s (w.d, w up to %d, at most %d shapes)\n", argv[i], MAX_WIDTH, MAX_SHAPES);
      return 2;
    }
    shapes[shapeCount++] = {w, d};
  }
  if (shapeCount == 0) {
    for (const Shape& s : TABLE_SHAPES) shapes[shapeCount++] = s;
  }
  // Rounds up for the inclusive range: the full sweep gives 4095 + 1 = 4096 chunks.
  const std::uint64_t chunks = (last - first) / CHUNK + 1;

  const auto start = std::chrono::steady_clock::now();
  Totals totals;
  std::vector<std::thread> pool;
  // std::thread copies its arguments, and Totals cannot be copied because of its mutex and
  // atomics, hence the reference wrapper.
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker, first, last, chunks, std::ref(totals));
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::uint64_t all = 0;
  for (int s = 0; s < shapeCount; ++s) {
    const std::uint64_t n = totals.mismatches[s].load();
    all += n;
    std::printf("%d.%d: %llu mismatches\n", shapes[s].w, shapes[s].d, static_cast<unsigned long long>(n));
  }
  std::printf("bits %08llx..%08llx, %u threads, %.1f s: %s\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(last), threads, seconds, all == 0 ? "all equal" : "MISMATCHES");
  // Status 1 means mismatches, distinct from 2 for bad arguments.
  return all == 0 ? 0 : 1;
}
