// SPDX-License-Identifier: MIT
// A data line as the read loop left it: where the cursor took each field
// and left it, so the columns it skipped are those between one field and
// the next and after the last (a comma that moves the fields moves them
// too), and whether the line ended before its last field, which then reads
// as blanks. Both are what the merge reads wrong without a word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// A field of the line: offsets in it where the cursor took the field and
// left it, and how it read.
struct LineField {
  std::size_t first = 0;
  std::size_t after = 0;
  std::size_t taken = 0;  // bytes of the line in it, before any padding
  std::size_t padding = 0;
  bool moved = false;  // a comma ended it before its last column
  std::string text;
  float value = 0.0f;
};

// The first skipped column that holds anything but a blank: its offset and
// what to say, "column 12 holds "2", which the merge skips", with whether
// the line looks shifted 1 column right or left: where moving it one
// column one way, and only that way, would blank every skipped column.
struct SkippedColumn {
  std::size_t offset = 0;
  std::string message;
};
std::optional<SkippedColumn> findSkippedColumn(std::string_view line, const std::vector<LineField>& fields);

// For a line that ends before the last column of its last field: the
// offset of the first field it cut, and what to say after the line's name,
// "ends at column 30, before its last field: fields 5-10 read as blank (0)".
struct EarlyEnd {
  std::size_t offset = 0;
  std::string message;
};
std::optional<EarlyEnd> findEarlyEnd(std::string_view line, const std::vector<LineField>& fields);

}  // namespace check
