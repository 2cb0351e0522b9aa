// SPDX-License-Identifier: MIT
// Reads an arbitrary file as one velocity table, the way the table reader
// does (twelve skip transfers, then 42 row transfers), through the real
// transfer loop on a unit set up over a memory file. The transfer returns its
// error number instead of ending the process, so the fuzzer keeps running;
// the first error ends the input, as it would end the run.
//
// The first input byte picks the unit's starting buffer size, so fills end
// at every place in the records. Checked against the models in tests/support:
// the records handed out, and for the table, the error that ends it (24, 64
// or none) and every value stored up to there, bit for bit; and the watched
// transfer, read over the same table and going on after bad fields, finds
// its first bad field, or the record it lacks, where the model stopped.
// Each reading opens its own unit over the memory file by name, as the
// checker opens a table.
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/grid.h"
#include "merge/input_table.h"
#include "recordio/transfer/input_buffer.h"
#include "recordio/transfer/record_buffer.h"
#include "recordio/transfer/record_input.h"
#include "recordio/transfer/named_unit.h"
#include "recordio/transfer/read_loop.h"
#include "../tests/support/record_model.h"
#include "../tests/support/table_model.h"

namespace {

int memoryFile() {
  static const int descriptor = memfd_create("fuzz_read_transfer", 0);
  return descriptor;
}

// A unit over the memory file, opened anew for each reading so that it
// starts at the file's beginning.
std::string unitPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Where the watched transfer, going on after bad fields, finds the first
// one, or the record it needed when the table ran out: the table model's
// stop, if the watched reading is the same reading.
testsupport::ModelStop watchedStop(int descriptor) {
  static float rows[merge::NP][merge::NT];
  struct Watched {
    std::size_t line = 0;  // records made current by the transfers before this one
    std::optional<testsupport::ModelStop> firstBad;

    static void record(std::uint32_t /*index*/, std::string_view /*record*/) noexcept {}
    bool field(const recordio::FieldRead& field) noexcept {
      if (field.decoded.status != recordio::DecodeStatus::Ok && !firstBad) {
        firstBad = testsupport::ModelStop{line + field.record + 1, field.column};
      }
      return true;
    }
  } watched;
  recordio::NamedUnit unit(unitPath(descriptor).c_str());
  if (!unit.opened()) std::abort();
  testsupport::ModelStop end;
  merge::forEachTableTransfer(rows, [&](recordio::EditList list, recordio::IoItemList items, merge::TablePlace) {
    const recordio::ReadLoopEnd transfer = recordio::readLoop(unit.file, list, items, watched);
    if (transfer.error) end = {watched.line + transfer.records + 1, 1};
    watched.line += transfer.records;
    return !transfer.error && !watched.firstBad;
  });
  return watched.firstBad ? *watched.firstBad : end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  recordio::setInitialRecordBufferSize(1 + data[0] % 97);
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  const int descriptor = memoryFile();
  if (descriptor < 0 || ftruncate(descriptor, 0) != 0) std::abort();
  if (pwrite(descriptor, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) std::abort();
  const std::vector<std::string_view> expected = testsupport::modelRecords(content);

  {
    recordio::NamedUnit unit(unitPath(descriptor).c_str());
    if (!unit.opened()) std::abort();
    for (std::size_t i = 0;; ++i) {
      const recordio::RecordFetch fetch = recordio::fetchRecord(unit.file);
      if (i == expected.size()) {
        if (fetch.error != recordio::RunErrorNumber::EndOfFileDuringRead) std::abort();
        break;
      }
      if (fetch.error || fetch.record != expected[i]) std::abort();
    }
  }

  static float store[merge::NP][merge::NT];
  static float modelled[merge::NP][merge::NT];
  for (int p = 0; p < merge::NP; ++p) {
    for (int t = 0; t < merge::NT; ++t) store[p][t] = modelled[p][t] = 0.0f;
  }
  recordio::NamedUnit unit(unitPath(descriptor).c_str());
  if (!unit.opened()) std::abort();
  std::optional<recordio::RunErrorNumber> error;
  merge::forEachTableTransfer(store, [&](recordio::EditList list, recordio::IoItemList items, merge::TablePlace) {
    error = recordio::readTransfer(unit.file, list, items);
    return !error;
  });
  const int status = error ? recordio::errorNumberValue(*error) : 0;
  testsupport::ModelStop stop;
  if (status != testsupport::modelTable(content, &modelled[0][0], &stop)) std::abort();
  if (status != 0 && watchedStop(descriptor) != stop) std::abort();
  for (int p = 0; p < merge::NP; ++p) {
    for (int t = 0; t < merge::NT; ++t) {
      if (std::bit_cast<std::uint32_t>(store[p][t]) != std::bit_cast<std::uint32_t>(modelled[p][t])) std::abort();
    }
  }
  // A complete table, 306 records, leaves the unit on record 307.
  constexpr std::size_t TABLE_RECORDS = 12 + 42 * 7;
  if (!error) {
    const recordio::RecordFetch next = recordio::fetchRecord(unit.file);
    if (expected.size() == TABLE_RECORDS ? next.error != recordio::RunErrorNumber::EndOfFileDuringRead
                                         : next.record != expected[TABLE_RECORDS])
      std::abort();
  }
  return 0;
}
