// SPDX-License-Identifier: MIT
// An independent model of reading one velocity table, for the hostile-input
// tests and the read-transfer fuzz target: the file cut into records as
// record_model.h says, then the table reader's 54 transfers over them
// written out as loops (twelve that each pass one record; 42 that each pass
// a block head and read six data lines, 10 fields on the first five and 7
// on the sixth, a field being 5 columns after 6 label columns or after the
// one ignored column behind the field before), every field valued by
// modelField with no implied decimals under scale factor 3.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>
#include <vector>

#include "field_model.h"
#include "record_model.h"

namespace testsupport {

// Where the model's reading of a table stopped: the line (from 1) of the
// record it needed at a 24, or of the field it refused at a 64, and that
// field's first column (from 1; 1 at a 24).
struct ModelStop {
  std::size_t line = 0;
  std::size_t column = 1;
  bool operator==(const ModelStop&) const = default;
};

// Fills store[(p - 1) * 57 + (t - 1)] and returns 0, or the error that ends
// the table: 24 when it runs out of records, 64 at a field that is no
// number, and where, into stop if given. The values before the error stay
// stored.
inline int modelTable(std::string_view content, float* store, ModelStop* stop = nullptr) {
  const std::vector<std::string_view> records = modelRecords(content);
  const auto stopped = [&](int error, std::size_t record, std::size_t column) {
    if (stop != nullptr) *stop = {record + 1, column};
    return error;
  };
  std::size_t next = 0;
  for (int h = 0; h < 12; ++h) {
    if (next >= records.size()) return stopped(24, next, 1);
    ++next;
  }
  for (int p = 1; p <= 42; ++p) {
    if (next >= records.size()) return stopped(24, next, 1);
    ++next;
    for (int line = 1; line <= 6; ++line) {
      if (next >= records.size()) return stopped(24, next, 1);
      const std::size_t record = next++;
      ModelCursor cursor{records[record]};
      cursor.skip(6);
      for (int j = 1; j <= (line < 6 ? 10 : 7); ++j) {
        const std::size_t column = cursor.position + 1;
        const ModelValue value = modelField(cursor.take(5), 0, 3);
        if (value.status != recordio::DecodeStatus::Ok) return stopped(64, record, column);
        const int t = (line - 1) * 10 + j;
        store[static_cast<std::size_t>((p - 1) * 57 + (t - 1))] = std::bit_cast<float>(value.bits);
        cursor.skip(1);
      }
    }
  }
  return 0;
}

}  // namespace testsupport
